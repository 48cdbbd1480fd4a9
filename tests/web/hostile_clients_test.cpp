// Clients that try to tie the server up: bodies it should never read, request
// heads and bodies that trickle in, many connections from one address.
#include "support/raw_connection.h"
#include "support/web_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace cs::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string post_head(const std::string& path, std::size_t length, const std::string& extra = "") {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n" +
         "Content-Length: " + std::to_string(length) + "\r\n" + extra + "\r\n";
}

TEST(HostileClients, BodiesAreRefusedFromTheHeadBeforeAByteOfThemIsRead) {
  WebFixture web;
  const std::string cookie = "Cookie: cs_session=" + web.logged_in().cookie() + "\r\n";
  constexpr std::size_t MiB = 1u << 20;
  struct Case {
    std::string head;
    int status;  // 0: the server waits for the body
    std::string answer_holds;
  };
  const Case cases[] = {
      // Without a login: each route's usual refusal, whatever the size.
      {post_head("/import_panel", 64 * MiB), 403, "未登录"},
      {post_head("/save_custom_panels", 64 * MiB), 403, "未登录"},
      {post_head("/preview_panel", 64 * MiB), 403, "未登录"},
      {post_head("/config", 64 * MiB), 302, "Location: /\r\n"},
      {post_head("/change_password", 64 * MiB), 302, "Location: /\r\n"},
      {post_head("/", MiB), 413, ""},
      {post_head("/nowhere", 64 * MiB), 404, ""},
      {post_head("/logout", 64 * MiB), 413, ""},
      // Logged in: the limit of each route.
      {post_head("/config", MiB, cookie), 413, ""},
      {post_head("/preview_panel", 17 * MiB, cookie), 413, ""},
      {post_head("/import_panel", 65 * MiB, cookie), 413, ""},
      {post_head("/config", MiB, cookie + "Origin: http://evil.example\r\n"), 403, "cross-origin"},
      {post_head("/import_panel", 64 * MiB, cookie), 0, ""},
      {post_head("/", 100), 0, ""},
  };
  for (const Case& k : cases) {
    RawConnection c(web.server->port());
    ASSERT_TRUE(c.send(k.head));
    RawResponse r = c.read_response(k.status == 0 ? 500ms : 5s);
    std::string line = k.head.substr(0, k.head.find('\r'));
    EXPECT_EQ(r.status, k.status) << line;
    EXPECT_NE((r.head + r.body).find(k.answer_holds), std::string::npos) << line;
  }
  EXPECT_EQ(web.client().get("/").status, 200);
}

// Sends one more header line on every open connection every 100 ms until the
// server has closed them all or the time runs out; returns when each was open
// (server closed it) or the time ran out.
std::vector<Clock::duration> trickle(std::vector<std::unique_ptr<RawConnection>>& conns, Clock::duration for_how_long,
                                     const std::string& piece = "X-Slow: a\r\n") {
  const Clock::time_point start = Clock::now();
  std::vector<Clock::duration> open_for(conns.size(), for_how_long);
  std::vector<bool> open(conns.size(), true);
  std::size_t still_open = conns.size();
  while (still_open > 0 && Clock::now() - start < for_how_long) {
    for (std::size_t i = 0; i < conns.size(); ++i) {
      if (open[i] && !conns[i]->send(piece)) {
        open[i] = false;
        open_for[i] = Clock::now() - start;
        --still_open;
      }
    }
    if (still_open > 0) std::this_thread::sleep_for(100ms);
  }
  return open_for;
}

// Which connections the server has not closed, once it has closed all but at
// most `keep` of them; waits at most `limit` for that.
std::vector<std::size_t> open_once_at_most(std::vector<std::unique_ptr<RawConnection>>& conns, std::size_t keep,
                                           Clock::duration limit) {
  const Clock::time_point end = Clock::now() + limit;
  for (;;) {
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < conns.size(); ++i) {
      if (!conns[i]->closed_by_server()) open.push_back(i);
    }
    if (open.size() <= keep || Clock::now() >= end) return open;
    std::this_thread::sleep_for(5ms);
  }
}

std::vector<std::unique_ptr<RawConnection>> slow_heads(int port, int count, const std::string& first_address_byte,
                                                       bool one_address) {
  std::vector<std::unique_ptr<RawConnection>> conns;
  for (int i = 0; i < count; ++i) {
    std::string address = "127.0." + first_address_byte + "." + std::to_string(one_address ? 1 : i + 1);
    conns.push_back(std::make_unique<RawConnection>(port, address));
    conns.back()->send("GET / HTTP/1.1\r\n");
  }
  return conns;
}

// How long until another client (127.0.0.6) gets the login page, asking again
// while its connection is refused; nullopt when it has not within limit.
std::optional<Clock::duration> time_to_login_page(const WebFixture& web, Clock::duration limit) {
  const Clock::time_point asked = Clock::now();
  while (Clock::now() - asked < limit) {
    try {
      if (web.client("127.0.0.6").get("/").status == 200) return Clock::now() - asked;
    } catch (const std::runtime_error&) {
      // refused while every place is taken
    }
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

web::WebOptions tight_limits() {
  web::WebOptions o;
  o.listener.max_connections = 12;
  o.listener.per_address_connections = 4;
  o.listener.head_time = 1s;
  o.listener.min_bytes_per_second = 1000;
  return o;
}

TEST(HostileClients, SlowHeadsFromOneAddressHoldFewPlacesAndOnlyBriefly) {
  WebFixture web(tight_limits());
  auto conns = slow_heads(web.server->port(), 10, "5", true);
  // The first four hold the address's places; the rest are refused at once,
  // long before the head time would close the four.
  EXPECT_EQ(open_once_at_most(conns, 4, 10s), (std::vector<std::size_t>{0, 1, 2, 3}));

  // Another client is answered at once while they trickle.
  const Clock::time_point asked = Clock::now();
  EXPECT_EQ(web.client("127.0.0.6").get("/").status, 200);
  EXPECT_LT(Clock::now() - asked, 1s);

  // Though each keeps sending, none outlives the head time by much.
  for (Clock::duration open_for : trickle(conns, 4s)) EXPECT_LT(open_for, 2500ms);
}

TEST(HostileClients, SlowHeadsFromManyAddressesAreCutSoOthersGetServed) {
  WebFixture web(tight_limits());
  auto conns = slow_heads(web.server->port(), 12, "9", false);
  std::thread sender([&] { trickle(conns, 4s); });
  std::this_thread::sleep_for(200ms);
  const std::optional<Clock::duration> took = time_to_login_page(web, 5s);
  sender.join();
  ASSERT_TRUE(took);
  EXPECT_LT(*took, 4s);
}

// Clients from many addresses that trickle their heads and come back as soon
// as they are cut would hold every place until their deadlines, and take the
// places again at once. The newest connections make room instead.
TEST(HostileClients, SlowHeadsThatComeBackDoNotKeepANewClientOut) {
  web::WebOptions o = tight_limits();
  o.listener.head_time = 20s;  // far beyond the test: no place is freed by a deadline
  WebFixture web(o);
  const int port = web.server->port();
  auto conns = slow_heads(port, 24, "10", false);
  std::atomic<bool> done{false};
  std::atomic<int> rounds{0};
  std::thread attacker([&] {
    while (!done) {
      for (std::size_t i = 0; i < conns.size(); ++i) {
        if (conns[i]->send("X-Slow: a\r\n")) continue;
        try {
          conns[i] = std::make_unique<RawConnection>(port, "127.0.10." + std::to_string(i + 1));
          conns[i]->send("GET / HTTP/1.1\r\n");
        } catch (const std::runtime_error&) {
        }
      }
      ++rounds;
      std::this_thread::sleep_for(50ms);
    }
  });
  // Once the attackers have held and retaken the places for a few rounds.
  const Clock::time_point give_up = Clock::now() + 10s;
  while (rounds < 5 && Clock::now() < give_up) std::this_thread::sleep_for(10ms);
  EXPECT_GE(rounds.load(), 5);
  for (int request = 0; request < 5; ++request) {
    const std::optional<Clock::duration> took = time_to_login_page(web, 5s);
    if (!took) {
      ADD_FAILURE() << "request " << request << " never got the login page";
      break;  // the attacker is still to be stopped and joined
    }
    EXPECT_LT(*took, 2s) << "request " << request;
  }
  done = true;
  attacker.join();
}

TEST(HostileClients, ATrickledBodyIsCutAtItsBudget) {
  WebFixture web(tight_limits());
  std::vector<std::unique_ptr<RawConnection>> conns;
  conns.push_back(std::make_unique<RawConnection>(web.server->port()));
  // 1 s for the head plus 1 s for 1000 bytes at 1000 bytes/s; one byte every
  // 100 ms would take 100 s.
  ASSERT_TRUE(conns[0]->send(post_head("/", 1000)));
  Clock::duration open_for = trickle(conns, 5s, "a")[0];
  EXPECT_GT(open_for, 1500ms);
  EXPECT_LT(open_for, 3500ms);
  // A body that arrives whole is served as always.
  HttpClient c = web.client();
  EXPECT_EQ(c.post_form("/", {{"username", "admin"}, {"password", kInitialPassword}}).header("location"), "/config");
}

}  // namespace
}  // namespace cs::test
