// The notices about damaged files kept aside, and their dismissal.
#include "web/web_app.h"

namespace cs::web {

namespace {

// The notices' texts in the three page languages.
struct NoticeTexts {
  const char* settings;     // a damaged Deriziz3.json, before the copy's name
  const char* kept;         // before what the repair carried over
  const char* lost;         // nothing could be carried over
  const char* from_file;    // carried over from the file's whole part
  const char* from_memory;  // carried over from the last good copy read
  const char* panels;       // a damaged custom_panels.json, before the copy's name
  const char* dismiss;
};

const NoticeTexts kNoticeTexts[3] = {
    {"设置文件 Deriziz3.json 无法读取，已换成随附的默认配置，内置面板已恢复显示。损坏的文件保存在数据目录中，文件名：",
     "已保留：",
     "登录信息和设置均未能找回：请使用安装时的初始密码登录，并重新检查设置。",
     "取自原文件完好的部分",
     "取自服务最后一次读到的完好配置",
     "自定义面板文件 custom_panels.json 无法读取。编辑器显示的是最后一份完好的面板列表，保存时以它取代损坏的文件。损坏的文件保存在数据目录中，文件名：",
     "知道了"},
    {"The settings file Deriziz3.json could not be read and was replaced by the shipped configuration, so the built-in panels show again. The damaged file is kept in the data folder as:",
     "Carried over:",
     "Neither the login nor the settings could be recovered: log in with the installation's initial password and check the settings again.",
     "from the intact part of the file",
     "from the last good copy the service had read",
     "The custom panels file custom_panels.json could not be read. The editor shows the last good list of panels, and saving replaces the damaged file with it. The damaged file is kept in the data folder as:",
     "Dismiss"},
    {"設定ファイル Deriziz3.json を読み込めなかったため、同梱の既定設定に置き換え、内蔵パネルの表示を再開しました。破損したファイルはデータフォルダに次の名前で保存されています：",
     "引き継いだ項目：",
     "ログイン情報と設定は復元できませんでした。インストール時の初期パスワードでログインし、設定を確認してください。",
     "ファイルの無傷な部分から",
     "サービスが最後に読み込んだ正常な設定から",
     "カスタムパネルファイル custom_panels.json を読み込めませんでした。エディタには最後に正常だったパネル一覧を表示し、保存するとそれで破損したファイルを置き換えます。破損したファイルはデータフォルダに次の名前で保存されています：",
     "閉じる"},
};

}  // namespace

Json damage_notice_list(config::ConfigStore& store, int language) {
  const NoticeTexts& t = kNoticeTexts[language >= 0 && language <= 2 ? language : 0];
  Json list = Json::array();
  for (const config::DamageNotice& notice : store.damage_notices().current()) {
    const bool settings = notice.file == config::StoredFile::settings;
    std::string kept;
    if (settings && notice.recovered.empty()) {
      kept = t.lost;
    } else if (settings) {
      kept = t.kept;
      const char* separator = " ";
      for (const config::RecoveredPart& part : notice.recovered) {
        const char* from = part.from == config::Recovery::intact_part ? t.from_file : t.from_memory;
        kept += separator + part.key + " (" + from + ")";
        separator = ", ";
      }
    }
    list.push_back({{"copy", notice.copy_name},
                    {"text", settings ? t.settings : t.panels},
                    {"kept", kept},
                    {"dismiss", t.dismiss}});
  }
  return list;
}

HttpResponse handle_dismiss_notice(WebApp& app, RequestContext& ctx) {
  auto form = parse_form(ctx.request.body);
  if (auto copy = form.find("copy"); copy != form.end()) app.state.config.damage_notices().dismiss(copy->second);
  auto back = form.find("back");
  return HttpResponse::redirect(back != form.end() && back->second == "/custom_panel" ? "/custom_panel" : "/config");
}

}  // namespace cs::web
