#include "web/reporting_texts.h"

namespace cs::web {

namespace {

struct Text {
  const char* key;
  const char* zh;
  const char* en;
  const char* ja;
};

const Text kTexts[] = {
    {"mqtt_section", "MQTT 与 Home Assistant 自动发现", "MQTT with Home Assistant discovery",
     "MQTT と Home Assistant 自動検出"},
    {"mqtt_enabled", "启用 MQTT", "Enable MQTT", "MQTT を有効にする"},
    {"mqtt_host", "服务器地址", "Broker host", "ブローカーのホスト"},
    {"mqtt_port", "端口", "Port", "ポート"},
    {"mqtt_username", "用户名", "Username", "ユーザー名"},
    {"mqtt_password", "密码", "Password", "パスワード"},
    {"password_kept", "留空则保留已保存的密码", "Leave empty to keep the stored one",
     "空欄のままなら保存済みのものを使います"},
    {"password_none", "未保存密码", "none stored", "保存されていません"},
    {"mqtt_tls", "使用 TLS", "Use TLS", "TLS を使う"},
    {"mqtt_discovery_prefix", "自动发现前缀", "Discovery prefix", "検出プレフィックス"},
    {"mqtt_base_topic", "基础主题", "Base topic", "ベーストピック"},
    {"mqtt_interval", "状态间隔 (秒)", "State interval (s)", "状態の間隔 (秒)"},
    {"status", "状态", "Status", "状態"},
    {"state_off", "未启用", "off", "無効"},
    {"state_connecting", "正在连接", "connecting", "接続中"},
    {"state_connected", "已连接", "connected", "接続済み"},
    {"state_tls_unavailable", "此版本不支持到服务器的 TLS 连接，未连接",
     "TLS to the broker is not available in this build; not connected",
     "このビルドではブローカーへの TLS が使えません。接続していません"},
    {"last_error", "上次错误", "last error", "最後のエラー"},
    {"ha_section", "Home Assistant 数据源", "Home Assistant source", "Home Assistant ソース"},
    {"ha_url", "服务器地址", "Server address", "サーバーのアドレス"},
    {"ha_token", "长期访问令牌", "Long-lived access token", "長期アクセストークン"},
    {"ha_test", "测试", "Test", "テスト"},
    {"ha_entities", "个 sensor.* 实体", "sensor.* entities", "個の sensor.* エンティティ"},
    {"save", "保存", "Save", "保存"},
};

Json build(int language) {
  Json out = Json::object();
  for (const Text& t : kTexts) out[t.key] = language == 1 ? t.en : language == 2 ? t.ja : t.zh;
  return out;
}

}  // namespace

const Json& reporting_texts(int language) {
  static const Json texts[3] = {build(0), build(1), build(2)};
  return texts[language >= 0 && language <= 2 ? language : 0];
}

}  // namespace cs::web
