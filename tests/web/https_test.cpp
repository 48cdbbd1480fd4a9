// HTTPS: the certificate made for this machine, the owner's own files, and the
// admin served over TLS to a client that trusts only that certificate.
#include "platform/tls_certificate.h"
#include "support/web_fixture.h"
#include "web/https_identity.h"

#include <gtest/gtest.h>

#include <regex>

namespace cs::test {
namespace {

namespace fs = std::filesystem;

TEST(Https, OffUnlessSetupAsksForIt) {
  EXPECT_FALSE(web::https_wanted(Json::parse(R"({"setup": {}})")));
  EXPECT_FALSE(web::https_wanted(Json::parse(R"({"setup": {"https": false}})")));
  EXPECT_EQ(web::https_wanted(Json::parse(R"({"setup": {"https": true}})")), platform::tls_available());
}

TEST(Https, TheCertificateIsMadeOnceOwnerOnlyOrTakenFromTheOwner) {
  TempDir dir;
  const config::Paths paths = config::make_paths(dir.path() / "data", dir.path() / "res");
  const Json config = Json::parse(R"({"setup": {"https": true}})");
  const platform::TlsIdentity made = web::https_identity(paths, config);
  EXPECT_NE(made.certificate_pem.find("BEGIN CERTIFICATE"), std::string::npos);
  EXPECT_NE(made.key_pem.find("PRIVATE KEY"), std::string::npos);
  for (const char* name : {web::kCertificateFile, web::kKeyFile}) {
    const fs::perms perms = fs::status(paths.data_dir / name).permissions();
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none) << name;
  }
  const std::string fingerprint = platform::certificate_fingerprint(made.certificate_pem);
  EXPECT_TRUE(std::regex_match(fingerprint, std::regex("([0-9A-F]{2}:){31}[0-9A-F]{2}"))) << fingerprint;
  // Kept: the next start serves the same certificate.
  EXPECT_EQ(web::https_identity(paths, config).certificate_pem, made.certificate_pem);

  // The owner's own files take its place.
  const platform::TlsIdentity own = platform::make_tls_identity({"screen.example.lan"}, {});
  write_text(dir.path() / "own.pem", own.certificate_pem);
  write_text(dir.path() / "own.key", own.key_pem);
  Json with_own = config;
  with_own["setup"][web::kOwnCertificateKey] = (dir.path() / "own.pem").string();
  with_own["setup"][web::kOwnKeyKey] = (dir.path() / "own.key").string();
  EXPECT_EQ(web::https_identity(paths, with_own).certificate_pem, own.certificate_pem);
  with_own["setup"][web::kOwnKeyKey] = (dir.path() / "missing.key").string();
  EXPECT_THROW(web::https_identity(paths, with_own), std::runtime_error);
  EXPECT_THROW(platform::certificate_fingerprint("not a certificate"), std::runtime_error);
}

TEST(Https, SwitchedOnTheSettingsPage) {
  if (!platform::tls_available()) GTEST_SKIP() << "no TLS in this build";
  WebFixture web;
  HttpClient c = web.logged_in();
  const std::string page = c.get("/config").body;
  EXPECT_NE(page.find("name=\"https\" value=\"True\" >"), std::string::npos);
  EXPECT_EQ(page.find("https-fingerprint"), std::string::npos);  // not served over HTTPS now
  auto stored = [&] { return web.state->config.get_config()["setup"].value(web::kHttpsKey, Json()); };
  flashed(c, c.post_form("/config", {{"theme", "1"}}));
  EXPECT_TRUE(stored().is_null());  // a form without the switch leaves it
  flashed(c, c.post_form("/config", {{"https_shown", "1"}, {"https", "True"}}));
  EXPECT_EQ(stored(), true);
  EXPECT_NE(c.get("/config").body.find("name=\"https\" value=\"True\" checked>"), std::string::npos);
  flashed(c, c.post_form("/config", {{"https_shown", "1"}}));
  EXPECT_EQ(stored(), false);
}

TEST(Https, TheAdminIsServedOverTlsWithASecureCookie) {
  web::WebOptions options;
  options.tls = platform::make_tls_identity({"localhost"}, {"127.0.0.1"});
  WebFixture web(options);
  HttpClient c = web.client();
  HttpResult login = c.post_form("/", {{"username", "admin"}, {"password", kInitialPassword}});
  EXPECT_EQ(login.header("location"), "/config");
  EXPECT_NE(login.header("set-cookie").find("; Secure"), std::string::npos) << login.header("set-cookie");
  HttpResult page = c.get("/config");
  ASSERT_EQ(page.status, 200);
  const std::string fingerprint = platform::certificate_fingerprint(options.tls->certificate_pem);
  EXPECT_NE(page.body.find("<code id=\"https-fingerprint\">" + fingerprint + "</code>"), std::string::npos);

  // Plain HTTP on the same port gets no page, and a client that trusts
  // another certificate refuses the connection.
  HttpClient plain("http://127.0.0.1:" + std::to_string(web.server->port()));
  try {
    EXPECT_NE(plain.get("/").status, 200);
  } catch (const std::runtime_error&) {
  }
  const platform::TlsIdentity other = platform::make_tls_identity({"localhost"}, {"127.0.0.1"});
  write_text(web.dir / "other.pem", other.certificate_pem);
  HttpClient doubting(web.base());
  doubting.trust_only((web.dir / "other.pem").string());
  EXPECT_THROW(doubting.get("/"), std::runtime_error);
}

}  // namespace
}  // namespace cs::test
