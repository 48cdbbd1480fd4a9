// The exact-preview and mirror routes: login, bad bodies, PNG answers, the
// rate limit, and the mirror before and after a frame.
#include "raster/decode.h"
#include "support/web_fixture.h"

#include <gtest/gtest.h>

namespace cs::test {
namespace {

const char* kJson = "application/json";

TEST(PreviewRoutes, NeedTheLogin) {
  WebFixture web;
  HttpClient anonymous = web.client();
  HttpResult preview = anonymous.post("/preview_panel", R"({"img": "", "sensor": []})", kJson);
  EXPECT_EQ(preview.status, 403);
  EXPECT_EQ(Json::parse(preview.body), Json({{"error", "未登录"}}));
  HttpResult mirror = anonymous.get("/screen_frame");
  EXPECT_EQ(mirror.status, 302);
  EXPECT_EQ(mirror.header("location"), "/");
}

TEST(PreviewRoutes, AnswerPngOrAClearErrorWithinTheRateLimit) {
  WebFixture web;
  HttpClient browser = web.logged_in();

  struct Case {
    std::string body;
    long status;
  } cases[] = {
      {"not json", 400},
      {R"({"img": "", "sensor": "x"})", 400},
      {R"({"img": "../Deriziz3.json", "sensor": [{"mode": 1}]})", 200},
      {R"({"img": "", "sensor": []})", 200},
  };
  for (const Case& c : cases) {
    HttpResult r = browser.post("/preview_panel", c.body, kJson);
    EXPECT_EQ(r.status, c.status) << c.body << " " << r.body;
    if (c.status == 200) {
      EXPECT_EQ(r.header("content-type"), "image/png");
      raster::Image frame = raster::decode_image(r.body);
      EXPECT_EQ(frame.width, 960);
      EXPECT_EQ(frame.height, 376);
    } else {
      EXPECT_TRUE(Json::parse(r.body).contains("error")) << r.body;
    }
  }
  EXPECT_EQ(browser.post("/preview_panel", R"({"sensor": []})", kJson).status, 429) << "a fifth request at once";
  web.clock.advance(1.0);
  EXPECT_EQ(browser.post("/preview_panel", R"({"sensor": []})", kJson).status, 200);
}

TEST(PreviewRoutes, MirrorAnswersTheLastFrameOnceThereIsOne) {
  WebFixture web;
  HttpClient browser = web.logged_in();
  HttpResult none = browser.get("/screen_frame");
  EXPECT_EQ(none.status, 204) << "a poller meets no error before the first frame";
  EXPECT_EQ(none.body, "");
  raster::Image frame(960, 376);
  frame.pixel(100, 50)[1] = 222;
  web.state->mirror.update(frame, {});
  HttpResult r = browser.get("/screen_frame");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("cache-control"), "no-store");
  EXPECT_EQ(raster::decode_image(r.body).pixel(100, 50)[1], 222);
}

}  // namespace
}  // namespace cs::test
