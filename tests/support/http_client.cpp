#include "support/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>

namespace cs::test {

namespace {

size_t on_body(char* ptr, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(ptr, size * n);
  return size * n;
}

size_t on_header(char* ptr, size_t size, size_t n, void* user) {
  std::string line(ptr, size * n);
  auto* headers = static_cast<std::vector<std::string>*>(user);
  headers->push_back(line);
  return size * n;
}

std::string trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

}  // namespace

std::string form_encode(const std::map<std::string, std::string>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    char* ek = curl_easy_escape(nullptr, k.c_str(), static_cast<int>(k.size()));
    char* ev = curl_easy_escape(nullptr, v.c_str(), static_cast<int>(v.size()));
    if (!out.empty()) out += "&";
    out += std::string(ek) + "=" + ev;
    curl_free(ek);
    curl_free(ev);
  }
  return out;
}

HttpClient::HttpClient(std::string base, std::string source_ip) : base_(std::move(base)), source_ip_(std::move(source_ip)) {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)ready;
}

HttpResult HttpClient::request(const std::string& method, const std::string& path, const std::string* body,
                               std::vector<std::string> headers) {
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw std::runtime_error("curl_easy_init failed");
  CURL* c = curl.get();
  std::string url = base_ + path;
  HttpResult result;
  std::vector<std::string> raw_headers;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &raw_headers);
  if (!ca_file_.empty()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, ca_file_.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  if (!source_ip_.empty()) curl_easy_setopt(c, CURLOPT_INTERFACE, ("host!" + source_ip_).c_str());
  if (body != nullptr) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  if (!cookie_.empty()) headers.push_back("Cookie: cs_session=" + cookie_);
  headers.push_back("Expect:");
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> guard(list, curl_slist_free_all);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) throw std::runtime_error(std::string("HTTP request failed: ") + curl_easy_strerror(rc));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
  for (const std::string& line : raw_headers) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    std::string value = trim(line.substr(colon + 1));
    result.headers[name] = value;
    if (name == "set-cookie" && value.rfind("cs_session=", 0) == 0) {
      std::string v = value.substr(11, value.find(';') - 11);
      cookie_ = v;
    }
  }
  return result;
}

HttpResult HttpClient::get(const std::string& path, const std::vector<std::string>& headers) {
  return request("GET", path, nullptr, headers);
}

HttpResult HttpClient::post_form(const std::string& path, const std::map<std::string, std::string>& fields,
                                 const std::vector<std::string>& headers) {
  std::string body = form_encode(fields);
  auto h = headers;
  h.push_back("Content-Type: application/x-www-form-urlencoded");
  return request("POST", path, &body, h);
}

HttpResult HttpClient::post(const std::string& path, const std::string& body, const std::string& content_type,
                            const std::vector<std::string>& headers) {
  auto h = headers;
  h.push_back("Content-Type: " + content_type);
  return request("POST", path, &body, h);
}

HttpResult HttpClient::post_file(const std::string& path, const std::string& field, const std::string& filename,
                                 const std::string& data) {
  const std::string boundary = "----casescreen-test-boundary-7f3a";
  std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" +
                     filename + "\"\r\nContent-Type: application/zip\r\n\r\n" + data + "\r\n--" + boundary + "--\r\n";
  return post(path, body, "multipart/form-data; boundary=" + boundary);
}

HttpResult HttpClient::follow(const HttpResult& redirect) {
  std::string location = redirect.header("location");
  if (location.empty()) throw std::runtime_error("not a redirect");
  return get(location);
}

}  // namespace cs::test
