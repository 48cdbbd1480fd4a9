#pragma once
// A small libcurl client for tests that talk to a server on loopback: keeps the
// session cookie like a browser, never follows redirects on its own.
#include <map>
#include <string>
#include <vector>

namespace cs::test {

struct HttpResult {
  long status = 0;
  std::map<std::string, std::string> headers;  // lower-case names; the last value wins
  std::string body;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class HttpClient {
 public:
  // base like "http://127.0.0.1:1234"; source_ip binds the client's end (any
  // address of 127.0.0.0/8 works on loopback).
  explicit HttpClient(std::string base, std::string source_ip = "");

  // For an https base: the only certificate trusted (PEM file).
  void trust_only(const std::string& ca_file) { ca_file_ = ca_file; }

  HttpResult get(const std::string& path, const std::vector<std::string>& headers = {});
  HttpResult post_form(const std::string& path, const std::map<std::string, std::string>& fields,
                       const std::vector<std::string>& headers = {});
  HttpResult post(const std::string& path, const std::string& body, const std::string& content_type,
                  const std::vector<std::string>& headers = {});
  // One multipart field carrying a file.
  HttpResult post_file(const std::string& path, const std::string& field, const std::string& filename,
                       const std::string& data);

  // GET of the Location of a redirect.
  HttpResult follow(const HttpResult& redirect);

  const std::string& cookie() const { return cookie_; }
  void set_cookie(const std::string& value) { cookie_ = value; }

 private:
  HttpResult request(const std::string& method, const std::string& path, const std::string* body,
                     std::vector<std::string> headers);
  std::string base_;
  std::string source_ip_;
  std::string cookie_;  // value of cs_session
  std::string ca_file_;
};

std::string form_encode(const std::map<std::string, std::string>& fields);

}  // namespace cs::test
