#include "web_view.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <stdexcept>
#include <string>

namespace cs::emulator {

namespace {

constexpr const char* kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>casescreen emulator</title>
<style>
body{font-family:system-ui,sans-serif;background:#1d1f21;color:#ddd;margin:24px}
#frame{display:inline-block;padding:10px;background:#000;border-radius:8px;box-shadow:0 0 20px #000}
#screen{width:960px;height:376px;display:block;image-rendering:pixelated}
#screen.off{opacity:.15}
td{padding:2px 10px 2px 0;vertical-align:top} td:first-child{color:#999}
input{width:420px} button{margin:2px} code{color:#9cf}
</style></head><body>
<h2>Case screen emulator</h2>
<div id="frame"><img id="screen" src="/frame.png" alt="screen"></div>
<p id="state"></p>
<table id="stats"></table>
<p>
<button data-cmd="clear">clear faults</button>
<button data-cmd="reply-none">no reply</button>
<button data-cmd="reply no">reply without A</button>
<button data-cmd="vanish 2000 5">vanish mid-frame (5 s)</button>
<button data-cmd="vanish-now 5">vanish now (5 s)</button>
<button data-cmd="slow 20000">slow (20 kB/s)</button>
</p>
<form id="f"><input id="cmd" placeholder="reply TEXT | reply-none | vanish PACKETS SECONDS | vanish-now SECONDS | slow BPS | clear">
<button>send</button></form><p id="res"></p>
<script>
let shown=-1;
function esc(s){return String(s).replace(/&/g,'&amp;').replace(/</g,'&lt;');}
async function send(cmd){const r=await fetch('/fault',{method:'POST',body:cmd});
 document.getElementById('res').textContent=await r.text();}
async function tick(){
 try{const s=await (await fetch('/stats')).json();
  if(s.png_frame!==shown){shown=s.png_frame;document.getElementById('screen').src='/frame.png?'+shown;}
  document.getElementById('screen').className=s.screen_on?'':'off';
  document.getElementById('state').innerHTML=(s.present?'device <code>'+esc(s.link)+'</code> → <code>'+esc(s.pty)+'</code>':'<b>device vanished</b>')+
   ' · screen '+(s.screen_on?'on':'<b>off</b>')+(s.in_frame?' · receiving a frame':'');
  const rows=[['frames',s.frames],['block packets',s.packets],['bytes on the wire',s.bytes],
   ['last frame','packets '+s.last_frame.packets+', bytes '+s.last_frame.bytes+(s.last_frame.in_order?'':' (out of order!)')],
   ['screen on / off commands',s.screen_on_commands+' / '+s.screen_off_commands],['replies sent',s.replies],
   ['aborted frames',s.aborted_frames],['vanishes',s.vanishes],['skipped bytes',s.skipped_bytes],
   ['faults',JSON.stringify(s.faults)],['recent events',s.events.slice(-10).join(' ')]];
  document.getElementById('stats').innerHTML=rows.map(r=>'<tr><td>'+r[0]+'</td><td>'+esc(r[1])+'</td></tr>').join('');
 }catch(e){document.getElementById('state').textContent='emulator not answering';}
 setTimeout(tick,500);}
document.querySelectorAll('button[data-cmd]').forEach(b=>b.onclick=()=>send(b.dataset.cmd));
document.getElementById('f').onsubmit=e=>{e.preventDefault();send(document.getElementById('cmd').value);};
tick();
</script></body></html>
)HTML";

struct Request {
  std::string body;
};

MHD_Result respond(MHD_Connection* connection, unsigned status, const std::string& body, const char* type) {
  MHD_Response* response =
      MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  MHD_add_response_header(response, "Content-Type", type);
  MHD_add_response_header(response, "Cache-Control", "no-store");
  MHD_Result result = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return result;
}

MHD_Result handle(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char* upload_data, size_t* upload_data_size, void** con_cls) {
  auto& emulator = *static_cast<Emulator*>(cls);
  if (*con_cls == nullptr) {
    *con_cls = new Request();
    return MHD_YES;
  }
  auto* request = static_cast<Request*>(*con_cls);
  if (*upload_data_size > 0) {
    if (request->body.size() < 4096) request->body.append(upload_data, *upload_data_size);
    *upload_data_size = 0;
    return MHD_YES;
  }
  std::string path(url);
  std::string verb(method);
  try {
    if (verb == "GET" && path == "/") return respond(connection, 200, kPage, "text/html; charset=utf-8");
    if (verb == "GET" && path == "/frame.png") return respond(connection, 200, emulator.png(), "image/png");
    if (verb == "GET" && path == "/frame.rgb565") {
      device::Bytes fb = emulator.frame_buffer();
      return respond(connection, 200, std::string(fb.begin(), fb.end()), "application/octet-stream");
    }
    if (verb == "GET" && path == "/stats") return respond(connection, 200, emulator.stats().dump(), "application/json");
    if (verb == "POST" && path == "/fault") {
      std::string line = request->body;
      if (const char* cmd = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "cmd")) line = cmd;
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      return respond(connection, 200, emulator.control(line) + "\n", "text/plain; charset=utf-8");
    }
    return respond(connection, 404, "not found\n", "text/plain");
  } catch (const std::invalid_argument& e) {
    return respond(connection, 400, std::string(e.what()) + "\n", "text/plain; charset=utf-8");
  } catch (const std::exception& e) {
    return respond(connection, 500, std::string(e.what()) + "\n", "text/plain; charset=utf-8");
  }
}

void completed(void*, MHD_Connection*, void** con_cls, MHD_RequestTerminationCode) {
  delete static_cast<Request*>(*con_cls);
  *con_cls = nullptr;
}

}  // namespace

WebView::WebView(Emulator& emulator, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  daemon_ = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION,
                             static_cast<std::uint16_t>(port), nullptr, nullptr, &handle, &emulator,
                             MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&addr), MHD_OPTION_NOTIFY_COMPLETED,
                             &completed, nullptr, MHD_OPTION_END);
  if (!daemon_) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info ? info->port : port;
}

WebView::~WebView() {
  if (daemon_) MHD_stop_daemon(daemon_);
}

}  // namespace cs::emulator
