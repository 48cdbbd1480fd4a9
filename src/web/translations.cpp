#include "web/translations.h"

#include "config/config_store.h"
#include "foundation/json_values.h"

namespace cs::web {

namespace {

struct Row {
  const char* key;
  const char* zh;
  const char* en;
  const char* ja;
};

// Table order; theme_options and mode_options are lists and are filled in below.
const Row kRows[] = {
    {"save_success", "保存成功！", "Saved successfully!", "保存に成功しました！"},
    {"save_failure", "保存失败：", "Save failed: ", "保存に失敗しました："},
    {"save_error", "保存时发生错误：", "Error occurred while saving: ", "保存中にエラーが発生しました："},
    {"username", "用户名", "Username", "ユーザー名"},
    {"password", "密码", "Password", "パスワード"},
    {"username_placeholder", "请输入用户名", "Enter your username", "ユーザー名を入力してください"},
    {"password_placeholder", "请输入密码", "Enter your password", "パスワードを入力してください"},
    {"login", "登录", "Log in", "ログイン"},
    {"admin_panel", "管理面板", "Admin Panel", "管理パネル"},
    {"enable_screen", "开启屏幕", "Enable screen", "画面を有効にする"},
    {"monitor_params", "显示电脑参数面板", "Show system parameters panel", "システムパラメータパネルを表示"},
    {"monitor_disk_temp", "显示硬盘温度面板", "Show disk temperature panel", "ディスク温度パネルを表示"},
    {"auto_start", "开机自启动", "Start automatically", "自動起動"},
    {"power_mode", "功耗模式", "Power mode", "電力モード"},
    {"modify_password", "修改密码", "Change password", "パスワード変更"},
    {"logout", "退出登录", "Log out", "ログアウト"},
    {"current_password", "当前密码", "Current password", "現在のパスワード"},
    {"new_password", "新密码", "New password", "新しいパスワード"},
    {"confirm_password", "确认新密码", "Confirm new password", "新しいパスワード（確認）"},
    {"cancel", "取消", "Cancel", "キャンセル"},
    {"submit", "提交", "Submit", "送信"},
    {"success", "配置已保存！", "Configuration saved!", "設定が保存されました！"},
    {"password_changed_success", "密码修改成功，请重新登录", "Password changed successfully. Please log in again.",
     "パスワードは正常に変更されました。再度ログインしてください。"},
    {"password_incorrect", "当前密码不正确", "Incorrect current password.", "現在のパスワードが正しくありません。"},
    {"password_mismatch", "新密码输入不一致", "New password does not match.", "新しいパスワードが一致しません。"},
    {"password_too_short", "新密码太短：至少需要{min_length}个字符", "The new password is too short: it needs at least {min_length} characters.",
     "新しいパスワードが短すぎます：{min_length}文字以上必要です。"},
    {"password_rule", "新密码至少{min_length}个字符，较短的密码很容易被猜到。",
     "A new password needs at least {min_length} characters: shorter ones are easily guessed.",
     "新しいパスワードは{min_length}文字以上必要です。短いパスワードは簡単に推測されます。"},
    {"listen_address", "后台监听地址", "Web admin listens on", "管理画面の待ち受けアドレス"},
    {"listen_all", "所有网络接口", "All network interfaces", "すべてのネットワークインターフェース"},
    {"listen_loopback", "仅本机（127.0.0.1）", "This computer only (127.0.0.1)", "このコンピューターのみ（127.0.0.1）"},
    {"listen_one", "指定地址：", "One address:", "指定アドレス："},
    {"listen_restart_note", "监听地址在服务重启后生效。", "The listen address takes effect when the service restarts.",
     "待ち受けアドレスはサービスの再起動後に有効になります。"},
    {"https", "以HTTPS提供后台（本机自己的证书）", "Serve the admin over HTTPS (with its own certificate)",
     "管理画面をHTTPSで提供（自己署名証明書）"},
    {"https_fingerprint", "证书指纹 (SHA-256)：", "Certificate fingerprint (SHA-256):", "証明書のフィンガープリント（SHA-256）："},
    {"https_restart_note", "HTTPS的开关在服务重启后生效；首次访问时请核对浏览器显示的证书指纹与此处一致。",
     "Switching HTTPS takes effect when the service restarts; on the first visit, check that the browser shows the fingerprint given here.",
     "HTTPSの切り替えはサービスの再起動後に有効になります。初回アクセス時に、ブラウザが表示するフィンガープリントがここに示すものと一致するか確認してください。"},
    {"listen_address_invalid", "设置未保存，监听地址无效（需要IPv4地址，例如 192.168.1.10）",
     "Settings not saved: the listen address is not valid (an IPv4 address such as 192.168.1.10 is needed).",
     "設定は保存されませんでした：待ち受けアドレスが無効です（192.168.1.10 のような IPv4 アドレスが必要です）。"},
    {"login_failed_too_many_attempts", "登录失败次数过多，请等待{minutes}分{seconds}秒后再试",
     "Too many failed login attempts. Please try again in {minutes} minutes and {seconds} seconds.",
     "ログイン失敗回数が多すぎます。{minutes}分{seconds}秒後に再試行してください。"},
    {"login_failed_invalid_credentials", "用户名或密码错误，剩余尝试次数：{remaining_attempts}",
     "Incorrect username or password. You have {remaining_attempts} attempts remaining.",
     "ユーザー名またはパスワードが間違っています。残り{remaining_attempts}回の試行回数があります。"},
    {"theme_options", nullptr, nullptr, nullptr},
    {"mode_options", nullptr, nullptr, nullptr},
    {"custom_panel", "自定义面板", "Custom panels", "カスタムパネル"},
    {"panel_name_prompt", "请输入面板名称", "Enter a name for the panel", "パネル名を入力してください"},
    {"delete_confirm", "确定要删除吗？", "Are you sure you want to delete this?", "本当に削除しますか？"},
    {"enter_monitor_name", "请输入监控项名称", "Enter a name for the item", "監視項目の名前を入力してください"},
    {"new_monitor", "新建监控项", "New item", "新しい監視項目"},
    {"back_to_config", "返回设置", "Back to settings", "設定に戻る"},
    {"new_parent_panel", "新建面板", "New panel", "新しいパネル"},
    {"add", "添加", "Add", "追加"},
    {"save_config", "保存配置", "Save configuration", "設定を保存"},
    {"preview_area_hint", "预览区域 - 拖动元素调整位置 - 双击上传背景图",
     "Preview Area - Drag to adjust position - Double click to change background",
     "プレビューエリア - ドラッグで位置調整 - ダブルクリックで背景変更"},
    {"style_settings", "样式设置", "Style", "スタイル設定"},
    {"text_color", "文字颜色", "Text colour", "文字色"},
    {"font_size", "字号", "Font size", "フォントサイズ"},
    {"font_family", "字体", "Font", "フォント"},
    {"bold", "粗体", "Bold", "太字"},
    {"normal", "常规", "Normal", "標準"},
    {"new_panel", "新面板", "New panel", "新規パネル"},
    {"delete_parent_confirm", "确定要删除这个面板及其所有监控项吗？",
     "Delete this panel and all of its items?", "このパネルとそのすべての監視項目を削除しますか？"},
    {"style_settings_title", "监控项样式设置", "Item style settings", "監視項目のスタイル設定"},
    {"font_weight", "字重", "Font weight", "フォントの太さ"},
    {"integer_digits", "整数位数", "Integer digits", "整数部の桁数"},
    {"decimal_digits", "小数位数", "Decimal places", "小数部の桁数"},
    {"unit", "单位", "Unit", "単位"},
    {"text_align", "对齐方式", "Text alignment", "文字揃え"},
    {"rotate_angle", "旋转角度", "Rotation angle", "回転角度"},
    {"align_left", "左对齐", "Left", "左揃え"},
    {"align_center", "居中", "Centre", "中央揃え"},
    {"align_right", "右对齐", "Right", "右揃え"},
    {"unit_placeholder", "例如：℃、%、MHz", "e.g. °C, %, MHz", "例：℃、%、MHz"},
    {"custom_font_placeholder", "输入字体文件名（不含扩展名）", "Font file name without extension",
     "フォントファイル名（拡張子なし）"},
    {"delete_child_confirm", "确定要删除这个监控项吗？", "Delete this item?", "この監視項目を削除しますか？"},
    {"select_parent_first", "请先选择一个面板", "Please select a panel first", "先にパネルを選択してください"},
    {"font_weight_normal", "常规", "Normal", "標準"},
    {"font_weight_bold", "加粗", "Bold", "太字"},
    {"monitor", "监控项", "Item", "監視項目"},
    {"select_monitor_parameter", "选择监控参数", "Select a data source", "監視パラメータを選択"},
    {"invalid_monitor_param", "无效的监控参数", "Invalid data source", "無効な監視パラメータです"},
    {"no_option_selected", "未选择任何选项", "No option selected", "オプションが選択されていません"},
    {"invalid_data_structure", "数据结构无效", "Invalid data structure", "データ構造が無効です"},
    {"custom_font", "自定义字体", "Custom font", "カスタムフォント"},
    {"font_name_placeholder", "请输入字体名称", "Enter a font name", "フォント名を入力してください"},
    {"invalid_image_size", "图片尺寸必须为960×376像素", "Image size must be 960×376 pixels",
     "画像のサイズは960×376ピクセルである必要があります"},
    {"image_load_error", "图片加载失败", "The image could not be loaded", "画像を読み込めませんでした"},
    {"width", "宽度", "Width", "幅"},
    {"height", "高度", "Height", "高さ"},
    {"no_fonts_error", "请将字体文件放入fonts目录", "Please place font files in the fonts directory",
     "フォントファイルをfontsディレクトリに配置してください"},
    {"invalid_font_error", "使用了无效字体，请选择可用字体", "Invalid font selected. Please choose an available font",
     "無効なフォントが使用されています。利用可能なフォントを選択してください"},
    {"import", "导入", "Import", "インポート"},
    {"export", "导出", "Export", "エクスポート"},
    {"import_success", "导入成功", "Import successful", "インポート成功"},
    {"import_failed", "导入失败", "Import failed", "インポート失敗"},
    {"import_error", "导入错误", "Import error", "インポートエラー"},
    {"type", "类型", "Type", "タイプ"},
    {"text", "文本", "Text", "テキスト"},
    {"fan", "扇形", "Sector", "扇形"},
    {"progress", "进度条", "Progress bar", "プログレスバー"},
    {"pointer", "指针", "Pointer", "針"},
    {"start_angle", "起始角度", "Start angle", "開始角度"},
    {"end_angle", "结束角度", "End angle", "終了角度"},
    {"min_value", "最小值", "Minimum value", "最小値"},
    {"max_value", "最大值", "Maximum value", "最大値"},
    {"pivot_x", "旋转中心 X", "Pivot X", "回転中心 X"},
    {"pivot_y", "旋转中心 Y", "Pivot Y", "回転中心 Y"},
    {"upload_image", "上传图片", "Upload image", "画像をアップロード"},
    {"direction", "方向", "Direction", "方向"},
    {"clockwise", "顺时针", "Clockwise", "時計回り"},
    {"counter_clockwise", "逆时针", "Anticlockwise", "反時計回り"},
    {"left_to_right", "从左到右", "Left to right", "左から右"},
    {"right_to_left", "从右到左", "Right to left", "右から左"},
    {"top_to_bottom", "从上到下", "Top to bottom", "上から下"},
    {"bottom_to_top", "从下到上", "Bottom to top", "下から上"},
    {"model_change_warning", "请选择对应的型号，避免TDP不同造成设备异常或损坏",
     "Please select the correct model to avoid device malfunction or damage caused by differing TDP.",
     "対応するモデルを選択してください。TDPの違いによる機器の異常または損傷を防ぐためです"},
    {"url", "请求地址", "URL", "URL"},
    {"data", "数据路径", "Data path", "データパス"},
    {"interval", "刷新间隔（秒）", "Interval (seconds)", "更新間隔（秒）"},
    {"metrics_title", "Prometheus 指标", "Prometheus metrics", "Prometheus メトリクス"},
    {"metrics_enable", "开启 /metrics 指标接口", "Serve metrics at /metrics", "/metrics でメトリクスを公開する"},
    {"metrics_hint", "Prometheus 可从本机 5123 端口的 /metrics 抓取数据，无需登录。",
     "Prometheus scrapes /metrics on port 5123 of this machine, without a login.",
     "Prometheus はこのマシンのポート 5123 の /metrics を、ログインなしで取得します。"},
    {"metrics_token", "访问令牌（Bearer）", "Access token (Bearer)", "アクセストークン（Bearer）"},
    {"metrics_token_kept", "已设置令牌；留空则保持不变", "A token is set; leave empty to keep it",
     "トークンは設定済みです。空欄のままなら変更しません"},
    {"metrics_token_none", "未设置令牌", "No token set", "トークンは未設定です"},
    {"metrics_token_clear", "清除令牌", "Remove the token", "トークンを削除する"},
    {"metrics_open_warning", "未设置令牌：网络中的任何人都能读取 /metrics。",
     "No token is set: anyone on the network can read /metrics.",
     "トークンが未設定です：ネットワーク上の誰でも /metrics を読み取れます。"},
    {"metrics_token_invalid", "令牌无效：最多 256 个可见 ASCII 字符，不能含空格。",
     "Invalid token: up to 256 visible ASCII characters, no blanks.",
     "無効なトークンです：空白を含まない、256 文字以内の表示可能な ASCII 文字にしてください。"},
    // The editor's save: where a saved panel shows, the step to the screen, panel names, export.
    {"save_panels", "保存面板", "Save panels", "パネルを保存"},
    {"saving", "正在保存…", "Saving…", "保存しています…"},
    {"panel_numbered", "面板 {n}", "Panel {n}", "パネル {n}"},
    {"show_custom_panels", "在屏幕上显示自定义面板", "Show custom panels on the screen", "カスタムパネルを画面に表示"},
    {"saved_in_rotation", "已保存。“{name}”已加入屏幕轮播，排在第 {position} 位（共 {count} 个面板），每次显示 {seconds} 秒。",
     "Saved. “{name}” is in the screen's rotation: panel {position} of {count}, shown for {seconds} s each time.",
     "保存しました。「{name}」は画面のローテーションに入り、{count} 枚中 {position} 枚目として毎回 {seconds} 秒表示されます。"},
    {"saved_not_in_rotation", "已保存。“{name}”未加入轮播，不会在屏幕上显示：勾选“{label}”后再保存一次即可。",
     "Saved. “{name}” is not in the rotation, so the screen does not show it: tick “{label}” and save again.",
     "保存しました。「{name}」はローテーションに含まれていないため、画面には表示されません。「{label}」にチェックを入れて、もう一度保存してください。"},
    {"saved_custom_panels_off", "已保存。“{name}”已加入轮播，但屏幕目前不显示自定义面板。",
     "Saved. “{name}” is in the rotation, but the screen does not show custom panels at the moment.",
     "保存しました。「{name}」はローテーションに含まれていますが、現在、画面にはカスタムパネルが表示されない設定です。"},
    {"custom_panels_now_shown", "屏幕现在显示自定义面板：“{name}”排在第 {position} 位（共 {count} 个面板），每次显示 {seconds} 秒。",
     "The screen now shows custom panels: “{name}” is panel {position} of {count}, shown for {seconds} s each time.",
     "画面にカスタムパネルを表示するようにしました。「{name}」は {count} 枚中 {position} 枚目として毎回 {seconds} 秒表示されます。"},
    {"show_panels_failed", "无法更改设置：", "The setting was not changed: ", "設定を変更できませんでした："},
    {"show_panels_bad_request", "无法识别该请求：请刷新页面后重试。",
     "The request was not understood: reload the page and try again.",
     "リクエストを認識できませんでした。ページを再読み込みしてから、もう一度お試しください。"},
    {"show_panels_not_saved", "设置未能保存：请确认数据目录可写，然后重试。",
     "The setting could not be saved: check that the data folder can be written to, then try again.",
     "設定を保存できませんでした。データフォルダーに書き込めることを確認してから、もう一度お試しください。"},
    {"export_save_first", "请先保存面板，再导出。", "Save the panel first, then export it.",
     "先にパネルを保存してから、エクスポートしてください。"},
    {"export_last_saved", "导出的是上次保存的面板；要包含最新修改，请先保存。",
     "The export holds the panel as last saved: save first to include your latest changes.",
     "エクスポートされるのは最後に保存したパネルです。最新の変更を含めるには、先に保存してください。"},

    // The settings page's words, the login's plural form and the service's errors, each saying what to do next.
    {"theme_names", nullptr, nullptr, nullptr},
    {"mode_names", nullptr, nullptr, nullptr},
    {"theme_choice", "主题", "Theme", "テーマ"},
    {"theme_thumbnail_alt", "{name}：电脑参数面板与硬盘温度面板", "{name}: the system panel and the disk temperature panel",
     "{name}：システムパネルとディスク温度パネル"},
    {"switch_time", "面板切换时间（秒）", "Panel switch time (s)", "パネルの切り替え時間（秒）"},
    {"device_model", "设备型号", "Device model", "デバイスのモデル"},
    {"model_name", "型号 {type}：持续功耗最高 {watts} W", "Model {type}: up to {watts} W sustained",
     "モデル {type}：持続電力 最大 {watts} W"},
    {"login_failed_invalid_credentials_one", "用户名或密码错误，剩余尝试次数：{remaining_attempts}",
     "Incorrect username or password. You have 1 attempt remaining.",
     "ユーザー名またはパスワードが間違っています。残り{remaining_attempts}回の試行回数があります。"},
    {"login_failed_too_many_attempts_one_minute", "登录失败次数过多，请等待{minutes}分{seconds}秒后再试",
     "Too many failed login attempts. Please try again in 1 minute and {seconds} seconds.",
     "ログイン失敗回数が多すぎます。{minutes}分{seconds}秒後に再試行してください。"},
    {"login_failed_too_many_attempts_one_second", "登录失败次数过多，请等待{minutes}分{seconds}秒后再试",
     "Too many failed login attempts. Please try again in {minutes} minutes and 1 second.",
     "ログイン失敗回数が多すぎます。{minutes}分{seconds}秒後に再試行してください。"},
    {"login_failed_too_many_attempts_one_one", "登录失败次数过多，请等待{minutes}分{seconds}秒后再试",
     "Too many failed login attempts. Please try again in 1 minute and 1 second.",
     "ログイン失敗回数が多すぎます。{minutes}分{seconds}秒後に再試行してください。"},
    {"mqtt_host_invalid", "MQTT 服务器地址无效：请填写不含空格和斜杠的主机名或 IP 地址。",
     "the MQTT broker host is not a host name or address: enter one without blanks or slashes.",
     "MQTT ブローカーのホストが無効です。空白やスラッシュを含まないホスト名か IP アドレスを入力してください。"},
    {"mqtt_host_needed", "启用 MQTT 时需要服务器地址：请填写地址，或关闭 MQTT。",
     "MQTT needs a broker host while it is on: enter the host, or switch MQTT off.",
     "MQTT を有効にするにはブローカーのホストが必要です。ホストを入力するか、MQTT を無効にしてください。"},
    {"mqtt_port_invalid", "MQTT 端口无效：请填写 1 到 65535 之间的整数。",
     "the MQTT port is not valid: enter a whole number from 1 to 65535.",
     "MQTT のポートが無効です。1 から 65535 までの整数を入力してください。"},
    {"mqtt_topic_invalid", "MQTT {field} 无法使用（{problem}）：请填写以 / 分隔、不含 + 和 # 的主题。",
     "the MQTT {field} cannot be used ({problem}): enter topic levels joined by /, without + or #.",
     "MQTT の {field} は使用できません（{problem}）。/ で区切った、+ や # を含まないトピックを入力してください。"},
    {"mqtt_interval_invalid", "MQTT 状态间隔无效：请填写 {min} 到 {max} 之间的整秒数。",
     "the MQTT state interval is not valid: enter a whole number of seconds from {min} to {max}.",
     "MQTT の状態の間隔が無効です。{min} から {max} までの秒数を整数で入力してください。"},
    {"ha_url_invalid", "Home Assistant 服务器地址（ha_url）必须以 http:// 或 https:// 开头，请改正后再保存。",
     "the Home Assistant address (ha_url) must begin with http:// or https://: correct it and save again.",
     "Home Assistant のアドレス（ha_url）は http:// または https:// で始める必要があります。修正してから、もう一度保存してください。"},
    {"settings_value_invalid", "设置未保存，表单数值无效: {reason}",
     "Settings not saved: a value of the form is not valid ({reason}). Correct it and save again.",
     "設定は保存されませんでした：フォームの値が無効です（{reason}）。修正してからもう一度保存してください。"},
    {"not_logged_in", "未登录", "You are not logged in (the session may have timed out). Log in again, then repeat the last step.",
     "ログインしていません（セッションの有効期限が切れた可能性があります）。もう一度ログインしてから、直前の操作をやり直してください。"},
    {"request_not_json", "无效的JSON格式", "The editor sent something that is not valid JSON. Reload the page and try again.",
     "エディタから送られたデータが有効な JSON ではありません。ページを再読み込みしてから、もう一度お試しください。"},
    {"save_picture_refused", "图片格式不支持: {reason}",
     "A picture is not one the screen can show (PNG, JPEG, GIF, BMP or WebP are). Choose another picture and save again.",
     "画面に表示できない画像があります（PNG、JPEG、GIF、BMP、WebP に対応しています）。別の画像を選んで、もう一度保存してください。"},
    {"save_value_invalid", "数值类型错误: {reason}",
     "A field holds a value of the wrong kind ({reason}). Correct it and save again.",
     "項目の値の種類が正しくありません（{reason}）。修正してから、もう一度保存してください。"},
    {"save_not_stored", "服务器错误: 无法保存文件",
     "The service could not store the panels. Check that its data folder has free space and can be written to, then save again.",
     "サービスがパネルを保存できませんでした。データフォルダに空き容量があり書き込めることを確認してから、もう一度保存してください。"},
    {"server_error", "服务器错误: {reason}",
     "Something went wrong in the service (its log has the details). Reload the page and try again.",
     "サービスでエラーが発生しました（詳細はサービスのログにあります）。ページを再読み込みしてから、もう一度お試しください。"},
    {"preview_busy", "另一个预览正在绘制，请稍后再试。", "Another preview is being drawn. Wait a moment; the preview then follows by itself.",
     "別のプレビューを描画中です。しばらくお待ちください。プレビューは自動的に更新されます。"},
    {"too_many_requests", "请求过于频繁，请稍候片刻。", "Too many requests at once. Wait a moment and try again.",
     "リクエストが多すぎます。少し待ってから、もう一度お試しください。"},
    {"export_failed", "导出失败，请检查服务器日志", "The panel could not be exported. The service's log has the reason; try again once it is fixed.",
     "パネルをエクスポートできませんでした。原因はサービスのログにあります。解決してから、もう一度お試しください。"},
    {"export_not_found", "Panel not found", "This panel is not stored: it was deleted or is not saved yet. Save it first, then export it.",
     "このパネルは保存されていません（削除されたか、まだ保存されていません）。先に保存してから、エクスポートしてください。"},
    {"import_no_file", "No file uploaded", "No file was uploaded. Choose a panel archive (.zip) to import.",
     "ファイルがアップロードされていません。インポートするパネルのアーカイブ（.zip）を選んでください。"},
    {"import_only_zip", "Only ZIP files allowed", "Only ZIP files can be imported. Choose a .zip exported from casescreen's editor.",
     "インポートできるのは ZIP ファイルだけです。casescreen のエディタでエクスポートした .zip ファイルを選んでください。"},
    {"import_not_zip", "导入失败: 不是有效的 ZIP 文件，此文件不是面板压缩包。请选择从 casescreen 编辑器导出的 .zip 文件。",
     "This file is not a panel archive (it is not a ZIP file). Choose a .zip exported from casescreen's editor.",
     "このファイルはパネルのアーカイブではありません（ZIP ファイルではありません）。casescreen のエディタでエクスポートした .zip ファイルを選んでください。"},
    {"import_no_panel", "Missing panel.json",
     "This ZIP file is not a panel archive: it has no panel.json. Choose a .zip exported from casescreen's editor.",
     "この ZIP ファイルはパネルのアーカイブではありません（panel.json がありません）。casescreen のエディタでエクスポートした .zip ファイルを選んでください。"},
    {"import_too_many_files", "导入失败: 压缩包条目过多（上限 {limit} 个）。请选择从 casescreen 编辑器导出的 .zip 文件。",
     "The archive holds more than {limit} files, more than a panel has. Choose a .zip exported from casescreen's editor.",
     "アーカイブのファイルが多すぎます（上限 {limit} 個）。casescreen のエディタでエクスポートした .zip ファイルを選んでください。"},
    {"import_too_large", "导入失败: 压缩包解压后过大（上限 {megabytes} MB）。请缩小面板中的图片，重新导出后再导入。",
     "The archive unpacks to more than {megabytes} MB. Make the panel's pictures smaller, export it again and import the new file.",
     "アーカイブを展開すると {megabytes} MB を超えます。パネルの画像を小さくしてもう一度エクスポートし、新しいファイルをインポートしてください。"},
    {"import_damaged", "导入失败: 压缩包已损坏，无法解压。请重新导出面板后再导入。",
     "The archive is damaged and cannot be unpacked. Export the panel again and import the new file.",
     "アーカイブが破損していて展開できません。パネルをもう一度エクスポートし、新しいファイルをインポートしてください。"},
    {"import_path_outside", "导入失败: 非法文件路径：压缩包中有文件指向压缩包之外，已拒绝导入。请选择从 casescreen 编辑器导出的 .zip 文件。",
     "The archive was refused: one of its files points outside it. Choose a .zip exported from casescreen's editor.",
     "アーカイブ内のファイルがアーカイブの外を指しているため、インポートを拒否しました。casescreen のエディタでエクスポートした .zip ファイルを選んでください。"},
    {"import_panel_not_json", "导入失败: panel.json 不是有效的 JSON: {reason}。请重新导出面板后再导入。",
     "The archive's panel.json cannot be read ({reason}). Export the panel again from casescreen's editor and import the new file.",
     "アーカイブの panel.json を読み込めません（{reason}）。casescreen のエディタでパネルをもう一度エクスポートし、新しいファイルをインポートしてください。"},
    {"import_panel_unreadable", "导入失败: panel.json 中的面板无法读取: {reason}。请重新导出面板后再导入。",
     "The panel in panel.json cannot be read ({reason}). Export the panel again from casescreen's editor and import the new file.",
     "panel.json のパネルを読み込めません（{reason}）。casescreen のエディタでパネルをもう一度エクスポートし、新しいファイルをインポートしてください。"},
    {"import_odd_entry", "导入失败: 压缩包的 {folder} 中有无法使用的条目: {name}。请选择从 casescreen 编辑器导出的 .zip 文件。",
     "The archive's {folder} folder holds an entry a panel archive never has ({name}). Choose a .zip exported from casescreen's editor.",
     "アーカイブの {folder} フォルダに、パネルのアーカイブにはない項目があります（{name}）。casescreen のエディタでエクスポートした .zip ファイルを選んでください。"},
    {"import_font_unsupported", "导入失败: 不是支持的字体 (TrueType, OpenType): {name}。请换用 TrueType 或 OpenType 字体后重新导出。",
     "{name} is not a font the screen can draw (TrueType or OpenType). Use such a font in the panel, export it again and import the new file.",
     "{name} は画面で使えるフォント（TrueType または OpenType）ではありません。そのようなフォントに替えてもう一度エクスポートし、新しいファイルをインポートしてください。"},
    {"import_picture_unsupported", "导入失败: 不是支持的图片格式 (PNG, JPEG, GIF, BMP, WebP): {name}。请换成这些格式之一后重新导出。",
     "{name} is not a picture the screen can show (PNG, JPEG, GIF, BMP or WebP). Convert it, export the panel again and import the new file.",
     "{name} は画面に表示できる画像（PNG、JPEG、GIF、BMP、WebP）ではありません。変換してからパネルをもう一度エクスポートし、新しいファイルをインポートしてください。"},
    {"import_picture_unreadable", "导入失败: 图片无法读取: {name}。请换一张图片后重新导出面板。",
     "The picture {name} cannot be read. Replace it in the panel, export the panel again and import the new file.",
     "画像 {name} を読み込めません。パネルの画像を差し替えてもう一度エクスポートし、新しいファイルをインポートしてください。"},
    {"import_not_stored", "导入失败: 服务器无法保存文件。请检查数据目录是否有剩余空间且可写入，然后重新导入。",
     "The service could not store the panel's files. Check that its data folder has free space and can be written to, then import again.",
     "サービスがパネルのファイルを保存できませんでした。データフォルダに空き容量があり書き込めることを確認してから、もう一度インポートしてください。"},
    {"import_unexpected", "导入失败: {reason}",
     "The panel could not be imported because of an unexpected error (the service's log has the details). Try again; if it fails again, export the panel anew.",
     "予期しないエラーのためパネルをインポートできませんでした（詳細はサービスのログにあります）。もう一度お試しください。再び失敗する場合は、パネルをエクスポートし直してください。"},
};

Json build_table() {
  const Json themes[3] = {Json::array({"默认主题", "赛博朋克", "星际穿越", "卡通像素"}),
                          Json::array({"Default", "Cyberpunk", "Interstellar", "Cartoon"}),
                          Json::array({"スタイル①", "スタイル②", "スタイル③", "スタイル④"})};
  const Json modes[3] = {Json::array({"平衡模式", "性能模式", "节能模式", "30W", "20W", "10W"}),
                         Json::array({"Balance", "Performance", "Quiet", "30W", "20W", "10W"}),
                         Json::array({"バランス", "ハイパフォ", "省エネ", "30W", "20W", "10W"})};
  // The names the settings page shows: the Japanese theme_options number the
  // themes and mode_options cuts a mode's name short.
  const Json theme_names[3] = {themes[0], themes[1],
                               Json::array({"デフォルト", "サイバーパンク", "インターステラー", "カートゥーン"})};
  const Json mode_names[3] = {modes[0], modes[1],
                              Json::array({"バランス", "ハイパフォーマンス", "省エネ", "30W", "20W", "10W"})};
  Json table = Json::object();
  for (int lang = 0; lang < 3; ++lang) {
    Json column = Json::object();
    for (const Row& row : kRows) {
      std::string key = row.key;
      if (key == "theme_options") {
        column[key] = themes[lang];
      } else if (key == "mode_options") {
        column[key] = modes[lang];
      } else if (key == "theme_names") {
        column[key] = theme_names[lang];
      } else if (key == "mode_names") {
        column[key] = mode_names[lang];
      } else {
        column[key] = lang == 0 ? row.zh : lang == 1 ? row.en : row.ja;
      }
    }
    table[language_names()[static_cast<std::size_t>(lang)].get<std::string>()] = std::move(column);
  }
  return table;
}

}  // namespace

const Json& language_names() {
  static const Json names = Json::array({"中文", "English", "日本語"});
  return names;
}

const char* language_tag(int language_index) {
  static const char* const tags[] = {"zh-CN", "en", "ja"};
  return tags[language_index >= 0 && language_index <= 2 ? language_index : 0];
}

const Json& translations_table() {
  static const Json table = build_table();
  return table;
}

int page_language_index(const Json& config) {
  try {
    long long lang = json_to_int(config.at("setup").at("language"));
    return lang >= 0 && lang <= 2 ? static_cast<int>(lang) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

int stored_page_language(config::ConfigStore& store) {
  try {
    return page_language_index(*store.load_config());  // a read that repairs nothing
  } catch (const std::exception&) {
    return 0;
  }
}

const Json& translations_for(int language_index) {
  if (language_index < 0 || language_index > 2) language_index = 0;
  return translations_table().at(language_names()[static_cast<std::size_t>(language_index)].get<std::string>());
}

std::string format_text(std::string text, const std::map<std::string, long long>& values) {
  std::map<std::string, std::string> words;
  for (const auto& [name, value] : values) words[name] = std::to_string(value);
  return fill_in(std::move(text), words);
}

std::string fill_in(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    const std::string placeholder = "{" + name + "}";
    for (std::size_t pos = text.find(placeholder); pos != std::string::npos; pos = text.find(placeholder, pos)) {
      text.replace(pos, placeholder.size(), value);
      pos += value.size();
    }
  }
  return text;
}

std::string page_text(int language_index, const std::string& key, const std::map<std::string, std::string>& values) {
  return fill_in(translations_for(language_index).at(key).get<std::string>(), values);
}

}  // namespace cs::web
