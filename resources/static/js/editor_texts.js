// Texts of the editor page. Every text the server's translation table has is
// taken from it; the few editor-only labels below fill the gaps, in the same
// three languages (0 中文, 1 English, 2 日本語).
const EDITOR_ONLY = {
  name: ['名称', 'Name', '名前'],
  delete: ['删除', 'Delete', '削除'],
  move_up: ['上移', 'Move up', '上へ'],
  move_down: ['下移', 'Move down', '下へ'],
  search: ['搜索数据源', 'Search data sources', 'データソースを検索'],
  in_rotation: ['加入轮播', 'In rotation', 'ローテーションに含める'],
  panels: ['面板', 'Panels', 'パネル'],
  elements: ['监控项', 'Items', '監視項目'],
  background: ['背景图', 'Background', '背景画像'],
  remove_background: ['移除背景', 'Remove background', '背景を削除'],
  layout_view: ['布局视图', 'Layout view', 'レイアウト表示'],
  exact_preview: ['实际画面', 'Exact preview', '実際の画面'],
  position: ['位置', 'Position', '位置'],
  picture: ['图片', 'Picture', '画像'],
  data_source: ['数据源', 'Data source', 'データソース'],
  current_value: ['当前值', 'Current value', '現在値'],
  unsaved: ['有未保存的修改', 'Unsaved changes', '未保存の変更があります'],
  no_panels: ['还没有自定义面板', 'No custom panels yet', 'カスタムパネルはまだありません'],
  no_elements: ['此面板还没有监控项', 'This panel has no items yet', 'このパネルには監視項目がありません'],
  select_element: ['请选择一个监控项', 'Select an item to edit it', '監視項目を選択してください'],
  no_matches: ['没有匹配的数据源', 'No matching data source', '一致するデータソースがありません'],
  keyboard_hint: ['方向键移动 1 像素，Shift+方向键移动 10 像素', 'Arrow keys move by 1 px, Shift+arrows by 10 px',
    '矢印キーで 1 px、Shift+矢印キーで 10 px 移動'],
  close: ['关闭', 'Close', '閉じる'],
  graph: ['曲线', 'Graph', 'グラフ'],
  automatic: ['自动', 'Automatic', '自動'],
  graph_points: ['采样点数', 'Points', 'サンプル数'],
  graph_period: ['采样间隔（秒）', 'Period (s)', 'サンプル間隔（秒）'],
  per_frame: ['每帧一次', 'Every frame', '毎フレーム'],
  line_color: ['线条颜色', 'Line colour', '線の色'],
  line_width: ['线宽', 'Line width', '線の太さ'],
  fill_under: ['线下填充', 'Fill under the line', '線の下を塗りつぶす'],
  fill_color: ['填充颜色', 'Fill colour', '塗りつぶしの色'],
  grid_lines: ['网格线数', 'Grid lines', 'グリッド線の数'],
  grid_color: ['网格线颜色', 'Grid colour', 'グリッド線の色'],
  opacity: ['不透明度', 'Opacity', '不透明度'],
  picture_by_value: ['按值切换图片', 'Picture by value', '値で切り替わる画像'],
  value_pictures: ['按值显示的图片', 'Pictures by value', '値ごとの画像'],
  condition: ['条件', 'Condition', '条件'],
  up_to: ['不超过', 'Up to', '以下'],
  equals_text: ['等于', 'Equals', '等しい'],
  otherwise: ['其他情况', 'Otherwise', 'それ以外'],
  add_row: ['添加一行', 'Add row', '行を追加'],
  // The groups of the data-source list.
  source_group_processor: ['处理器', 'Processor', 'プロセッサー'],
  source_group_graphics: ['显卡', 'Graphics', 'グラフィックス'],
  source_group_memory: ['内存', 'Memory', 'メモリ'],
  source_group_network: ['网络', 'Network', 'ネットワーク'],
  source_group_disks: ['磁盘', 'Disks', 'ディスク'],
  source_group_sensors: ['传感器', 'Sensors', 'センサー'],
  source_group_home_assistant: ['Home Assistant', 'Home Assistant', 'Home Assistant'],
  source_group_web: ['网页数据源', 'Web sources', 'Web のデータ'],
  source_group_date_time: ['日期和时间', 'Date and time', '日付と時刻'],
  // The preview at the screen's own size on a narrow window.
  full_size: ['实际大小', 'Full size', '等倍表示'],
};

// The page language's index: the one the server passed, or the one whose
// translation of "add" the page received.
export function languageIndex(page) {
  const lang = Number(page.current_lang);
  if (lang === 0 || lang === 1 || lang === 2) return lang;
  const add = page.translations && page.translations.add;
  return add === 'Add' ? 1 : add === '追加' ? 2 : 0;
}

export const LANGUAGE_TAGS = ['zh-CN', 'en', 'ja'];

// Text lookup: the translation table first, then the editor's own labels,
// then the key itself (so a missing text shows up instead of vanishing).
export function makeTexts(page) {
  const table = page.translations || {};
  const lang = languageIndex(page);
  return (key) => {
    const v = table[key];
    if (typeof v === 'string') return v;
    const own = EDITOR_ONLY[key];
    return own ? own[lang] : key;
  };
}
