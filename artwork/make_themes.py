#!/usr/bin/env python3
"""Builds the four built-in themes of the case screen.

For every theme it writes the SVG sources of the two panel backgrounds and of the
gauge pictures (artwork/svg/), renders them to PNG with rsvg-convert
(resources/sys_img/), and writes the built-in panel records into the shipped
default configurations (resources/Deriziz3_linux.json, resources/Deriziz3_win.json),
so that every element sits where its artwork expects it.

Run from anywhere:  python3 artwork/make_themes.py
Needs: python3, rsvg-convert (Debian package librsvg2-bin) and, for the labels
painted into the backgrounds, the fonts of fonts-wqy-microhei, fonts-dejavu-core,
fonts-comfortaa and fonts-dotgothic16. Uses only the standard library.
"""
import json
import math
import pathlib
import random
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SVG_DIR = ROOT / "artwork" / "svg"
PNG_DIR = ROOT / "resources" / "sys_img"
W, H = 960, 376

PICTURES = {}  # file stem -> (svg text, width, height)


# ---------------------------------------------------------------- SVG helpers

def svg_doc(w, h, body, defs="", crisp=False):
    rendering = ' shape-rendering="crispEdges"' if crisp else ""
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
            f'viewBox="0 0 {w} {h}"{rendering}>\n<defs>{defs}</defs>\n{body}\n</svg>\n')


def picture(name, w, h, body, defs="", crisp=False):
    PICTURES[name] = (svg_doc(w, h, body, defs, crisp), w, h)
    return name + ".png"


def esc(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def text(x, y, s, size, fill, family, weight="normal", anchor="start", extra=""):
    return (f'<text x="{x}" y="{y}" font-family="{family}" font-size="{size}" font-weight="{weight}" '
            f'fill="{fill}" text-anchor="{anchor}" {extra}>{esc(s)}</text>')


def rect(x, y, w, h, fill, rx=0, stroke="none", sw=0, extra=""):
    return (f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{rx}" fill="{fill}" '
            f'stroke="{stroke}" stroke-width="{sw}" {extra}/>')


def polar(cx, cy, r, deg):
    """Point at gauge angle deg: 0 is 12 o'clock, growing clockwise."""
    a = math.radians(deg)
    return cx + r * math.sin(a), cy - r * math.cos(a)


def annulus_sector(cx, cy, r_in, r_out, a0, a1):
    large = 1 if (a1 - a0) > 180 else 0
    x0, y0 = polar(cx, cy, r_out, a0)
    x1, y1 = polar(cx, cy, r_out, a1)
    x2, y2 = polar(cx, cy, r_in, a1)
    x3, y3 = polar(cx, cy, r_in, a0)
    return (f"M{x0:.2f},{y0:.2f} A{r_out},{r_out} 0 {large} 1 {x1:.2f},{y1:.2f} "
            f"L{x2:.2f},{y2:.2f} A{r_in},{r_in} 0 {large} 0 {x3:.2f},{y3:.2f} Z")


def hex_rgb(c):
    c = c.lstrip("#")
    return tuple(int(c[i:i + 2], 16) for i in (0, 2, 4))


def mix(stops, t):
    """Colour at t in [0, 1] along evenly spaced colour stops."""
    t = min(max(t, 0.0), 1.0) * (len(stops) - 1)
    i = min(int(t), len(stops) - 2)
    f = t - i
    a, b = hex_rgb(stops[i]), hex_rgb(stops[i + 1])
    return "#%02x%02x%02x" % tuple(round(a[k] + (b[k] - a[k]) * f) for k in range(3))


def sweep(cx, cy, r_in, r_out, a0, a1, stops, steps=90, extra=""):
    """An annular arc whose colour runs through stops from a0 to a1."""
    out = []
    step = (a1 - a0) / steps
    for i in range(steps):
        s = a0 + i * step
        e = s + step + (0.6 if i < steps - 1 else 0)
        out.append(f'<path d="{annulus_sector(cx, cy, r_in, r_out, s, e)}" fill="{mix(stops, (i + 0.5) / steps)}" {extra}/>')
    return "".join(out)


def ticks(cx, cy, r0, r1, a0, a1, n, stroke, sw, opacity=1.0):
    out = []
    for i in range(n + 1):
        a = a0 + (a1 - a0) * i / n
        x0, y0 = polar(cx, cy, r0, a)
        x1, y1 = polar(cx, cy, r1, a)
        out.append(f'<line x1="{x0:.2f}" y1="{y0:.2f}" x2="{x1:.2f}" y2="{y1:.2f}" stroke="{stroke}" '
                   f'stroke-width="{sw}" stroke-opacity="{opacity}" stroke-linecap="round"/>')
    return "".join(out)


GLOW = ('<filter id="glow" x="-50%" y="-50%" width="200%" height="200%">'
        '<feGaussianBlur stdDeviation="{d}" result="b"/><feMerge><feMergeNode in="b"/>'
        '<feMergeNode in="SourceGraphic"/></feMerge></filter>')


# ---------------------------------------------------------------- element records

def element(item, mode, typ, label, x, y, **fields):
    record = {
        "itemName": item, "mode": mode, "direction": 1, "type": typ, "label_name2": "", "label": label,
        "value": "0", "x": x, "y": y, "width": 100, "height": 40, "fontColor": "#ffffff", "fontSize": 14,
        "fontFamily": "default_font", "fontWeight": "normal", "unit": "", "integerDigits": -1,
        "decimalDigits": -1, "textAlign": "left", "minAngle": 0, "maxAngle": 360, "minValue": 0,
        "maxValue": 100, "xz_x": 0, "xz_y": 0, "pic": "",
    }
    for k, v in fields.items():
        assert k in record, k
        record[k] = v
    return record


def text_el(item, label, x, y, w, h, size, color, font, align="left", unit="", idig=-1, ddig=-1, typ=1):
    return element(item, 1, typ, label, x, y, width=w, height=h, fontSize=size, fontColor=color,
                   fontFamily=font, textAlign=align, unit=unit, integerDigits=idig, decimalDigits=ddig)


def bar_el(item, label, x, y, pic, direction=1, typ=1, maxv=100):
    return element(item, 3, typ, label, x, y, pic=pic, direction=direction, maxValue=maxv)


def fan_el(item, label, cx, cy, pic, min_a=-135, max_a=135, maxv=100, typ=1):
    return element(item, 2, typ, label, cx, cy, pic=pic, minAngle=min_a, maxAngle=max_a, maxValue=maxv)


def pointer_el(item, label, cx, cy, pic, xz_y, min_a=-120, max_a=120, typ=1):
    return element(item, 4, typ, label, cx, cy, pic=pic, xz_y=xz_y, minAngle=min_a, maxAngle=max_a)


def graph_el(item, label, x, y, w, h, colour, fill="", points=60, width=2, grid=0, grid_colour="#ffffff20", typ=1):
    record = element(item, 5, typ, label, x, y, width=w, height=h)
    record.update({"points": points, "period": 1, "lineColor": colour, "lineWidth": width, "fillColor": fill,
                   "gridLines": grid, "gridColor": grid_colour})
    return record


def disk(kind, index, field):
    return f"storage_{kind}[{index}]['{field}']"


DISKS = [("ssd", 0, "SSD 1", "固态硬盘"), ("ssd", 1, "SSD 2", "固态硬盘"),
         ("hdd", 0, "HDD 1", "机械硬盘"), ("hdd", 1, "HDD 2", "机械硬盘")]

CJK = "WenQuanYi Micro Hei"


def panel(pid, name, img, sensor):
    return {"id": pid, "name": name, "type": 5, "checked": True, "img": img, "sensor": sensor}


# ---------------------------------------------------------------- theme 1: default

def theme_default():
    font = "default_font"
    fg, dim, card, edge = "#eaf2ff", "#8ea3c7", "#15223a", "#26385c"
    accents = {"cpu": ("#38bdf8", "#6366f1"), "gpu": ("#a78bfa", "#ec4899"),
               "mem": ("#34d399", "#22d3ee"), "net": ("#fbbf24", "#f97316")}
    defs = ('<linearGradient id="bg" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#121d33"/>'
            '<stop offset="1" stop-color="#080d19"/></linearGradient>')

    def backdrop():
        grid = "".join(f'<line x1="{x}" y1="0" x2="{x}" y2="{H}" stroke="#ffffff" stroke-opacity="0.025"/>'
                       for x in range(0, W, 24))
        grid += "".join(f'<line x1="0" y1="{y}" x2="{W}" y2="{y}" stroke="#ffffff" stroke-opacity="0.025"/>'
                        for y in range(0, H, 24))
        return rect(0, 0, W, H, "url(#bg)") + grid

    def card_box(x, y, w, h, accent):
        return (rect(x, y, w, h, card, 14, edge, 1.5, 'fill-opacity="0.92"') +
                rect(x + 14, y, w - 28, 3, accent, 1.5))

    def title(x, y, en, zh, accent):
        return text(x, y, en, 20, accent, "DejaVu Sans", "bold") + text(x + 58, y, zh, 15, dim, CJK)

    ring = {k: picture(f"theme1_ring_{k}", 120, 120, sweep(60, 60, 44, 56, -135, 135, list(accents[k])))
            for k in ("cpu", "gpu")}
    bar_mem = picture("theme1_bar_mem", 260, 14, rect(0, 0, 260, 14, "url(#g)", 7),
                      '<linearGradient id="g"><stop offset="0" stop-color="#34d399"/>'
                      '<stop offset="1" stop-color="#22d3ee"/></linearGradient>')

    body = [backdrop()]
    sensor = []
    # Clock and address.
    body.append(card_box(16, 16, 296, 344, accents["net"][0]))
    body.append(text(36, 52, "TIME", 15, dim, "DejaVu Sans", "bold", extra='letter-spacing="3"'))
    body.append(f'<line x1="36" y1="196" x2="292" y2="196" stroke="{edge}" stroke-width="1.5"/>')
    body.append(text(36, 236, "IP", 15, dim, "DejaVu Sans", "bold") + text(62, 236, "本机地址", 14, dim, CJK))
    body.append(text(36, 312, "CPU 负载 · 64 s", 13, dim, CJK, extra='fill-opacity="0.7"'))
    body.append(rect(36, 320, 256, 30, "#ffffff", 4, extra='fill-opacity="0.04"'))
    sensor += [
        graph_el("CPU负载曲线", "cpu_percent", 36, 320, 256, 30, accents["cpu"][0], accents["cpu"][0] + "38", 64, grid=1),
        text_el("时间", "DATE_h_m_s_1", 28, 72, 272, 70, 58, fg, font, "center"),
        text_el("日期", "DATE_y_m_d_2", 28, 144, 272, 32, 24, dim, font, "center"),
        text_el("IP地址", "net_ip_address", 36, 250, 260, 36, 26, accents["net"][0], font),
    ]
    # CPU and GPU cards: load ring and temperature.
    for i, (key, label_load, label_temp, en, zh) in enumerate(
            [("cpu", "cpu_percent", "cpu_temperature", "CPU", "处理器"),
             ("gpu", "gpu_core", "gpu_temperature", "GPU", "显卡")]):
        x0 = 328 + i * 316
        cx, cy = x0 + 92, 112
        body.append(card_box(x0, 16, 300, 168, accents[key][0]))
        body.append(title(x0 + 20, 48, en, zh, accents[key][0]))
        body.append(f'<path d="{annulus_sector(cx, cy, 44, 56, -135, 135)}" fill="#ffffff" fill-opacity="0.07"/>')
        body.append(text(cx, 164, "LOAD", 12, dim, "DejaVu Sans", "bold", "middle", 'letter-spacing="2"'))
        body.append(f'<line x1="{x0 + 186}" y1="70" x2="{x0 + 186}" y2="160" stroke="{edge}" stroke-width="1.5"/>')
        body.append(text(x0 + 243, 158, "温度 TEMP", 13, dim, CJK, anchor="middle"))
        sensor += [
            fan_el(f"{en}负载环", label_load, cx, cy, ring[key]),
            text_el(f"{en}负载", label_load, cx - 50, cy - 20, 100, 40, 28, fg, font, "center", "%", -1, 0),
            text_el(f"{en}温度", label_temp, x0 + 190, 88, 106, 48, 34, fg, font, "center", "°C", -1, 0),
        ]
    # Memory card.
    x0, y0 = 328, 192
    body.append(card_box(x0, y0, 300, 168, accents["mem"][0]))
    body.append(title(x0 + 20, y0 + 32, "MEM", "内存", accents["mem"][0]))
    body.append(text(x0 + 20, y0 + 76, "使用率", 14, dim, CJK))
    body.append(rect(x0 + 20, y0 + 88, 260, 14, "#ffffff", 7, extra='fill-opacity="0.08"'))
    body.append(text(x0 + 20, y0 + 142, "温度", 14, dim, CJK))
    sensor += [
        text_el("内存使用率", "memory_usage", x0 + 140, y0 + 44, 140, 44, 36, fg, font, "right", "%", -1, 0),
        bar_el("内存条", "memory_usage", x0 + 20, y0 + 88, bar_mem),
        text_el("内存温度", "memory_Temperature", x0 + 64, y0 + 122, 150, 32, 22, fg, font, "left", "°C", -1, 0),
    ]
    # Network card.
    x0 = 644
    body.append(card_box(x0, y0, 300, 168, accents["net"][0]))
    body.append(title(x0 + 20, y0 + 32, "NET", "网络", accents["net"][0]))
    for j, (arrow, zh, colour) in enumerate([("↑", "上传", "#fbbf24"), ("↓", "下载", "#38bdf8")]):
        yy = y0 + 78 + j * 50
        body.append(text(x0 + 20, yy, arrow, 22, colour, "DejaVu Sans", "bold") + text(x0 + 44, yy - 2, zh, 15, dim, CJK))
    sensor += [
        text_el("上传速度", "net_upload_speed", x0 + 96, y0 + 52, 186, 34, 24, fg, font, "right"),
        text_el("下载速度", "net_download_speed", x0 + 96, y0 + 102, 186, 34, 24, fg, font, "right"),
    ]
    params_bg = picture("theme1_params", W, H, "".join(body), defs)
    params = panel("theme1_params", "默认主题 电脑参数", params_bg, sensor)

    # Disk panel.
    ring_disk = picture("theme1_ring_disk", 110, 110, sweep(55, 55, 40, 50, -135, 135, ["#34d399", "#fbbf24", "#f43f5e"]))
    bar_disk = picture("theme1_bar_disk", 276, 14, rect(0, 0, 276, 14, "url(#g)", 7),
                       '<linearGradient id="g"><stop offset="0" stop-color="#38bdf8"/>'
                       '<stop offset="1" stop-color="#a78bfa"/></linearGradient>')
    body = [backdrop(), text(24, 44, "STORAGE", 24, fg, "DejaVu Sans", "bold", extra='letter-spacing="2"'),
            text(170, 43, "存储设备", 18, dim, CJK)]
    sensor = [text_el("时间", "DATE_h_m_3", 740, 14, 200, 40, 30, fg, font, "right"),
              text_el("日期", "DATE_m_d_1", 560, 18, 170, 34, 18, dim, font, "right")]
    for n, (kind, idx, en, zh) in enumerate(DISKS):
        x0, y0 = 16 + (n % 2) * 472, 64 + (n // 2) * 154
        accent = "#38bdf8" if kind == "ssd" else "#a78bfa"
        cx, cy = x0 + 80, y0 + 70
        body.append(card_box(x0, y0, 456, 140, accent))
        body.append(f'<path d="{annulus_sector(cx, cy, 40, 50, -135, 135)}" fill="#ffffff" fill-opacity="0.07"/>')
        body.append(text(cx, y0 + 128, "温度", 12, dim, CJK, anchor="middle"))
        body.append(text(x0 + 160, y0 + 38, en, 22, accent, "DejaVu Sans", "bold") + text(x0 + 254, y0 + 37, zh, 15, dim, CJK))
        body.append(text(x0 + 160, y0 + 76, "已用空间 USED", 14, dim, CJK))
        body.append(rect(x0 + 160, y0 + 96, 276, 14, "#ffffff", 7, extra='fill-opacity="0.08"'))
        sensor += [
            fan_el(f"{en}温度环", disk(kind, idx, "temperature"), cx, cy, ring_disk, maxv=80, typ=2),
            text_el(f"{en}温度", disk(kind, idx, "temperature"), cx - 46, cy - 18, 92, 36, 24, fg, font, "center", "°C", -1, 0, typ=2),
            text_el(f"{en}已用", disk(kind, idx, "used"), x0 + 300, y0 + 52, 136, 36, 28, fg, font, "right", "%", -1, 1, typ=2),
            bar_el(f"{en}已用条", disk(kind, idx, "used"), x0 + 160, y0 + 96, bar_disk, typ=2),
        ]
    disks_bg = picture("theme1_disks", W, H, "".join(body), defs)
    return [params, panel("theme1_disks", "默认主题 硬盘温度", disks_bg, sensor)]


# ---------------------------------------------------------------- theme 2: cyberpunk

def theme_cyberpunk():
    font = "DejaVuSansMono-Bold"
    mono = "DejaVu Sans Mono"
    cyan, magenta, yellow, pale = "#05d9e8", "#ff2a6d", "#f9f002", "#d1f7ff"
    defs = GLOW.format(d=2.5) + ('<linearGradient id="bg" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#120823"/>'
                                 '<stop offset="1" stop-color="#05040a"/></linearGradient>')

    def backdrop(seed):
        rnd = random.Random(seed)
        out = [rect(0, 0, W, H, "url(#bg)")]
        out += [f'<line x1="{x}" y1="0" x2="{x}" y2="{H}" stroke="{magenta}" stroke-opacity="0.06"/>' for x in range(0, W, 32)]
        out += [f'<line x1="0" y1="{y}" x2="{W}" y2="{y}" stroke="#000000" stroke-opacity="0.35"/>' for y in range(0, H, 3)]
        for _ in range(14):  # glitch slivers
            y, x, w = rnd.randrange(H), rnd.randrange(W - 120), rnd.randrange(30, 160)
            out.append(rect(x, y, w, rnd.choice([1, 2]), rnd.choice([cyan, magenta]), extra='fill-opacity="0.35"'))
        for i in range(10):  # hazard stripes bottom-right
            x = 780 + i * 18
            out.append(f'<path d="M{x},{H} l10,-10 h8 l-10,10 z" fill="{yellow}" fill-opacity="0.55"/>')
        return "".join(out)

    def frame(x, y, w, h, colour, cut=14):
        pts = f"{x + cut},{y} {x + w},{y} {x + w},{y + h - cut} {x + w - cut},{y + h} {x},{y + h} {x},{y + cut}"
        return (f'<polygon points="{pts}" fill="{colour}" fill-opacity="0.06" stroke="{colour}" stroke-width="2" '
                f'filter="url(#glow)"/>' + rect(x + w - 60, y - 3, 44, 6, colour))

    def segments(w, h, colour, opacity, glow=False):
        n = w // 20
        f = ' filter="url(#glow)"' if glow else ""
        return "".join(rect(i * 20 + 1, 1, 17, h - 2, colour, extra=f'fill-opacity="{opacity}"{f}') for i in range(n))

    bars = {c: picture(f"theme2_bar_{name}", 520, 24, segments(520, 24, c, 1.0), defs)
            for name, c in (("cyan", cyan), ("magenta", magenta), ("yellow", yellow))}

    body = [backdrop(2), text(28, 40, "SYS//MONITOR", 22, cyan, mono, "bold", extra='filter="url(#glow)"'),
            text(212, 39, "NEURAL LINK ONLINE", 12, yellow, mono, "bold", extra='letter-spacing="2"')]
    body.append(rect(400, 18, 176, 30, cyan, extra='fill-opacity="0.05"'))
    sensor = [graph_el("CPU负载曲线", "cpu_percent", 400, 18, 176, 30, cyan, cyan + "30", 44, grid=1, grid_colour=cyan + "30")]
    rows = [("CPU", "cpu_percent", "cpu_temperature", cyan), ("GPU", "gpu_core", "gpu_temperature", magenta),
            ("RAM", "memory_usage", "memory_Temperature", yellow)]
    for i, (name, load, temp, colour) in enumerate(rows):
        y0 = 60 + i * 102
        body.append(frame(24, y0, 552, 92, colour))
        body.append(text(40, y0 + 40, name, 28, colour, mono, "bold", extra='filter="url(#glow)"'))
        body.append(text(116, y0 + 38, "TMP", 14, pale, mono, "bold", extra='fill-opacity="0.6"'))
        body.append(f'<g transform="translate(40,{y0 + 54})">{segments(520, 24, colour, 0.12)}</g>')
        sensor += [
            text_el(f"{name}温度", temp, 150, y0 + 14, 170, 32, 22, pale, font, "left", "°C", -1, 0),
            text_el(f"{name}负载", load, 400, y0 + 8, 160, 40, 32, colour, font, "right", "%", -1, 0),
            bar_el(f"{name}负载条", load, 40, y0 + 54, bars[colour]),
        ]
    body.append(frame(596, 60, 340, 102, yellow))
    body.append(frame(596, 172, 340, 184, cyan))
    for label, y, colour in (("UPLINK", 206, magenta), ("DOWNLINK", 262, magenta), ("IP", 330, yellow)):
        body.append(text(616, y, label, 14, colour, mono, "bold", extra='letter-spacing="2"'))
    sensor += [
        text_el("时间", "DATE_h_m_s_1", 596, 64, 340, 62, 50, yellow, font, "center"),
        text_el("日期", "DATE_y_m_d_3", 596, 124, 340, 30, 20, cyan, font, "center"),
        text_el("上传速度", "net_upload_speed", 616, 212, 300, 34, 26, pale, font, "right"),
        text_el("下载速度", "net_download_speed", 616, 268, 300, 34, 26, pale, font, "right"),
        text_el("IP地址", "net_ip_address", 650, 312, 270, 30, 20, cyan, font, "right"),
    ]
    params_bg = picture("theme2_params", W, H, "".join(body), defs)
    params = panel("theme2_params", "赛博朋克 电脑参数", params_bg, sensor)

    disk_bars = {c: picture(f"theme2_bar_disk_{name}", 440, 24, segments(440, 24, c, 1.0), defs)
                 for name, c in (("cyan", cyan), ("magenta", magenta))}
    body = [backdrop(3), text(28, 40, "STORAGE//ARRAY", 22, magenta, mono, "bold", extra='filter="url(#glow)"'),
            text(250, 39, "S.M.A.R.T. LINK", 12, yellow, mono, "bold", extra='letter-spacing="2"')]
    sensor = [text_el("时间", "DATE_h_m_s_1", 690, 12, 246, 40, 28, yellow, font, "right")]
    for n, (kind, idx, en, _zh) in enumerate(DISKS):
        y0 = 64 + n * 76
        colour = cyan if kind == "ssd" else magenta
        body.append(frame(24, y0, 912, 66, colour, 12))
        body.append(text(40, y0 + 42, en.replace(" ", "_0"), 22, colour, mono, "bold", extra='filter="url(#glow)"'))
        body.append(f'<g transform="translate(320,{y0 + 21})">{segments(440, 24, colour, 0.12)}</g>')
        sensor += [
            text_el(f"{en}温度", disk(kind, idx, "temperature"), 170, y0 + 13, 130, 40, 28, yellow, font, "left", "°C", -1, 0, typ=2),
            bar_el(f"{en}已用条", disk(kind, idx, "used"), 320, y0 + 21, disk_bars[colour], typ=2),
            text_el(f"{en}已用", disk(kind, idx, "used"), 770, y0 + 13, 150, 40, 26, pale, font, "right", "%", -1, 1, typ=2),
        ]
    disks_bg = picture("theme2_disks", W, H, "".join(body), defs)
    return [params, panel("theme2_disks", "赛博朋克 硬盘温度", disks_bg, sensor)]


# ---------------------------------------------------------------- theme 3: interstellar

def theme_interstellar():
    font = "Comfortaa-Bold"
    face = "Comfortaa"
    gold, pale, dim = "#ffcf7a", "#dbeeff", "#8fa8c8"
    defs = (GLOW.format(d=3) +
            '<radialGradient id="space" cx="0.35" cy="0.4" r="0.9"><stop offset="0" stop-color="#101a3c"/>'
            '<stop offset="0.6" stop-color="#060a1e"/><stop offset="1" stop-color="#010208"/></radialGradient>'
            '<filter id="blur"><feGaussianBlur stdDeviation="28"/></filter>'
            '<radialGradient id="planet" cx="0.3" cy="0.3" r="0.8"><stop offset="0" stop-color="#3b5b8c"/>'
            '<stop offset="0.7" stop-color="#142440"/><stop offset="1" stop-color="#070c18"/></radialGradient>'
            '<radialGradient id="face" cx="0.5" cy="0.5" r="0.5"><stop offset="0" stop-color="#1b2a55" stop-opacity="0.55"/>'
            '<stop offset="1" stop-color="#0a1230" stop-opacity="0.2"/></radialGradient>')

    def backdrop(seed):
        rnd = random.Random(seed)
        out = [rect(0, 0, W, H, "url(#space)"),
               f'<ellipse cx="300" cy="120" rx="260" ry="90" fill="#6d3fa8" fill-opacity="0.22" filter="url(#blur)"/>',
               f'<ellipse cx="700" cy="280" rx="240" ry="70" fill="#2a6fb0" fill-opacity="0.2" filter="url(#blur)"/>']
        for _ in range(260):
            x, y = rnd.uniform(0, W), rnd.uniform(0, H)
            r = rnd.choice([0.5, 0.6, 0.8, 1.0, 1.3])
            out.append(f'<circle cx="{x:.1f}" cy="{y:.1f}" r="{r}" fill="#ffffff" fill-opacity="{rnd.uniform(0.25, 0.95):.2f}"/>')
        out.append(f'<circle cx="1010" cy="430" r="210" fill="url(#planet)"/>')
        out.append(f'<circle cx="1010" cy="430" r="212" fill="none" stroke="#7fb8ff" stroke-opacity="0.35" stroke-width="3" filter="url(#glow)"/>')
        return "".join(out)

    arc = picture("theme3_arc", 240, 240, sweep(120, 120, 106, 114, -120, 120, [pale, gold, "#ff7b4a"]), defs)
    needle = picture("theme3_needle", 16, 100,
                     f'<path d="M8,0 L13,86 L8,100 L3,86 Z" fill="url(#n)"/>',
                     f'<linearGradient id="n" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="{gold}"/>'
                     f'<stop offset="1" stop-color="#fff3d6"/></linearGradient>')
    bar = picture("theme3_bar", 304, 10, rect(0, 0, 304, 10, "url(#b)", 5),
                  f'<linearGradient id="b"><stop offset="0" stop-color="#4f7dff"/><stop offset="0.7" stop-color="{pale}"/>'
                  f'<stop offset="1" stop-color="#ffffff"/></linearGradient>')

    body = [backdrop(7), text(28, 36, "ENDURANCE · 飞船状态", 16, dim, CJK, extra='letter-spacing="2"')]
    body.append(f'<line x1="264" y1="46" x2="584" y2="46" stroke="{pale}" stroke-opacity="0.25"/>')
    sensor = [graph_el("CPU负载曲线", "cpu_percent", 264, 14, 320, 32, gold, gold + "28", 80, width=1.5)]
    for i, (en, zh, load, temp) in enumerate([("CPU", "处理器", "cpu_percent", "cpu_temperature"),
                                               ("GPU", "显卡", "gpu_core", "gpu_temperature")]):
        cx, cy = 160 + i * 290, 186
        body.append(f'<circle cx="{cx}" cy="{cy}" r="100" fill="url(#face)" stroke="{pale}" stroke-opacity="0.25"/>')
        body.append(f'<path d="{annulus_sector(cx, cy, 106, 114, -120, 120)}" fill="#ffffff" fill-opacity="0.08"/>')
        body.append(ticks(cx, cy, 86, 96, -120, 120, 20, pale, 1.2, 0.45))
        body.append(ticks(cx, cy, 80, 96, -120, 120, 5, pale, 2.5, 0.9))
        for k in range(6):
            tx, ty = polar(cx, cy, 68, -120 + 48 * k)
            body.append(text(round(tx, 1), round(ty + 4, 1), str(20 * k), 11, dim, face, "bold", "middle"))
        body.append(f'<circle cx="{cx}" cy="{cy}" r="9" fill="{gold}" filter="url(#glow)"/>')
        body.append(text(cx, 336, f"{en} · {zh}", 17, pale, CJK, anchor="middle", extra='letter-spacing="1"'))
        sensor += [
            fan_el(f"{en}温度弧", temp, cx, cy, arc, -120, 120),
            text_el(f"{en}负载", load, cx - 60, cy + 22, 120, 36, 26, pale, font, "center", "%", -1, 0),
            text_el(f"{en}温度", temp, cx - 60, cy + 58, 120, 28, 18, gold, font, "center", "°C", -1, 0),
            pointer_el(f"{en}负载指针", load, cx, cy, needle, -44),
        ]
    body.append(text(620, 176, "MEMORY", 14, dim, face, "bold", extra='letter-spacing="2"'))
    body.append(rect(620, 190, 304, 10, "#ffffff", 5, extra='fill-opacity="0.1"'))
    body.append(text(620, 246, "↑", 20, gold, "DejaVu Sans", "bold") + text(620, 286, "↓", 20, pale, "DejaVu Sans", "bold"))
    body.append(text(620, 334, "IP", 14, dim, face, "bold", extra='letter-spacing="2"'))
    sensor += [
        text_el("时间", "DATE_h_m_3", 600, 30, 344, 80, 64, pale, font, "center"),
        text_el("日期", "DATE_y_m_d_3", 600, 108, 344, 30, 20, dim, font, "center"),
        text_el("内存使用率", "memory_usage", 760, 150, 164, 34, 24, pale, font, "right", "%", -1, 0),
        bar_el("内存条", "memory_usage", 620, 190, bar),
        text_el("上传速度", "net_upload_speed", 650, 226, 274, 30, 22, pale, font, "right"),
        text_el("下载速度", "net_download_speed", 650, 266, 274, 30, 22, pale, font, "right"),
        text_el("IP地址", "net_ip_address", 650, 314, 274, 28, 18, gold, font, "right"),
    ]
    params_bg = picture("theme3_params", W, H, "".join(body), defs)
    params = panel("theme3_params", "星际穿越 电脑参数", params_bg, sensor)

    ring = picture("theme3_ring", 160, 160, sweep(80, 80, 66, 76, -135, 135, ["#4f7dff", "#b46dff", gold]))
    hues = ["#3b6fb6", "#6d4fb0", "#b0703b", "#3b9a8c"]
    body = [backdrop(11), text(28, 36, "CARGO HOLD · 星际存储", 16, dim, CJK, extra='letter-spacing="2"')]
    sensor = [text_el("时间", "DATE_h_m_3", 740, 8, 200, 44, 30, pale, font, "right")]
    for n, (kind, idx, en, zh) in enumerate(DISKS):
        cx = 120 + n * 240
        body.append(f'<radialGradient id="p{n}" cx="0.3" cy="0.3" r="0.9"><stop offset="0" stop-color="{hues[n]}"/>'
                    f'<stop offset="1" stop-color="#050814"/></radialGradient>')
        body.append(f'<circle cx="{cx}" cy="170" r="56" fill="url(#p{n})" fill-opacity="0.85"/>')
        body.append(f'<path d="{annulus_sector(cx, 170, 66, 76, -135, 135)}" fill="#ffffff" fill-opacity="0.08"/>')
        body.append(text(cx, 204, "USED", 10, dim, face, "bold", "middle", 'letter-spacing="2"'))
        body.append(text(cx, 318, en, 18, pale, face, "bold", "middle"))
        body.append(text(cx, 342, zh, 13, dim, CJK, anchor="middle"))
        sensor += [
            fan_el(f"{en}已用环", disk(kind, idx, "used"), cx, 170, ring, typ=2),
            text_el(f"{en}已用", disk(kind, idx, "used"), cx - 56, 148, 112, 36, 24, "#ffffff", font, "center", "%", -1, 0, typ=2),
            text_el(f"{en}温度", disk(kind, idx, "temperature"), cx - 80, 258, 160, 34, 24, gold, font, "center", "°C", -1, 0, typ=2),
        ]
    disks_bg = picture("theme3_disks", W, H, "".join(body), defs)
    return [params, panel("theme3_disks", "星际穿越 硬盘温度", disks_bg, sensor)]


# ---------------------------------------------------------------- theme 4: cartoon pixel

def theme_pixel():
    font = "DotGothic16-Regular"
    face = "DotGothic16"
    ink, white, red, blue, green = "#222034", "#ffffff", "#d95763", "#5b6ee1", "#6abe30"

    def backdrop(seed):
        rnd = random.Random(seed)
        bands = ["#5fcde4", "#6fd3e8", "#7fd9ec", "#8fdff0", "#9fe5f4"]
        out = [rect(0, i * 68, W, 68, c) for i, c in enumerate(bands)]
        for cx, cy in ((120, 40), (520, 24), (860, 70), (330, 300)):  # clouds
            for dx, dy, w, h in ((0, 8, 64, 16), (8, 0, 40, 8), (-8, 16, 80, 8)):
                out.append(rect(cx + dx, cy + dy, w, h, white, extra='fill-opacity="0.9"'))
        out.append(rect(0, 336, W, 40, green) + rect(0, 336, W, 8, "#99e550"))
        for x in range(0, W, 32):
            out.append(rect(x + (8 if (x // 32) % 2 else 0), 352, 16, 8, "#37946e"))
        for _ in range(30):
            out.append(rect(rnd.randrange(0, W, 8), rnd.randrange(344, 376, 8), 8, 8, "#4b692f", extra='fill-opacity="0.5"'))
        return "".join(out)

    def box(x, y, w, h, fill=white):
        return (rect(x + 6, y + 6, w, h, ink, extra='fill-opacity="0.35"') + rect(x, y, w, h, ink) +
                rect(x + 4, y + 4, w - 8, h - 8, fill) + rect(x + 4, y + h - 10, w - 8, 6, "#cbdbfc"))

    def blocks(w, h, colour, light):
        n = w // 16
        return "".join(rect(i * 16, 0, 14, h, colour) + rect(i * 16, 0, 14, 4, light) for i in range(n))

    def vblocks(w, h, colour, light):
        n = h // 12
        return "".join(rect(0, h - (i + 1) * 12, w, 10, colour) + rect(0, h - (i + 1) * 12, 6, 10, light) for i in range(n))

    bars = {name: picture(f"theme4_bar_{name}", 488, 16, blocks(488, 16, c, l), crisp=True)
            for name, c, l in (("red", red, "#ff9aa5"), ("blue", blue, "#9fb0ff"), ("green", green, "#b7f57a"))}

    body = [backdrop(4)]
    body.append(box(24, 24, 300, 120) + box(24, 160, 300, 168))
    body.append(text(44, 210, "↑ 上传", 18, ink, face) + text(44, 262, "↓ 下载", 18, ink, face) + text(44, 312, "IP", 18, ink, face))
    sensor = [
        text_el("时间", "DATE_h_m_s_1", 32, 34, 284, 60, 48, ink, font, "center"),
        text_el("日期", "DATE_y_m_d_1", 32, 94, 284, 32, 20, blue, font, "center"),
        text_el("上传速度", "net_upload_speed", 110, 188, 196, 32, 22, ink, font, "right"),
        text_el("下载速度", "net_download_speed", 110, 240, 196, 32, 22, ink, font, "right"),
        text_el("IP地址", "net_ip_address", 84, 291, 222, 30, 20, red, font, "right"),
    ]
    rows = [("CPU", "cpu_percent", "cpu_temperature", "red", red), ("GPU", "gpu_core", "gpu_temperature", "blue", blue),
            ("MEM", "memory_usage", "memory_Temperature", "green", green)]
    for i, (name, load, temp, bar_name, colour) in enumerate(rows):
        y0 = 24 + i * 100
        body.append(box(344, y0, 592, 88))
        # a little chip sprite
        body.append(rect(360, y0 + 18, 40, 40, ink) + rect(366, y0 + 24, 28, 28, colour) + rect(374, y0 + 32, 12, 12, white))
        body.append("".join(rect(356, y0 + 24 + k * 10, 4, 4, ink) + rect(400, y0 + 24 + k * 10, 4, 4, ink) for k in range(3)))
        body.append(text(418, y0 + 36, name, 24, ink, face))
        body.append(rect(418, y0 + 46, 504, 28, ink) + rect(422, y0 + 50, 496, 20, "#3f3f74"))
        sensor += [
            text_el(f"{name}温度", temp, 480, y0 + 12, 136, 30, 20, colour, font, "left", "°C", -1, 0),
            text_el(f"{name}负载", load, 740, y0 + 8, 176, 36, 26, ink, font, "right", "%", -1, 0),
            bar_el(f"{name}负载条", load, 426, y0 + 52, bars[bar_name]),
        ]
    # CPU history between the CPU row's temperature and load.
    body.append(rect(626, 34, 108, 30, "#3f3f74", extra='fill-opacity="0.12"'))
    sensor.append(graph_el("CPU负载曲线", "cpu_percent", 628, 36, 104, 26, red, red + "40", 26, grid=1,
                           grid_colour="#3f3f7440"))
    params_bg = picture("theme4_params", W, H, "".join(body), crisp=True)
    params = panel("theme4_params", "卡通像素 电脑参数", params_bg, sensor)

    vbars = {name: picture(f"theme4_vbar_{name}", 52, 168, vblocks(52, 168, c, l), crisp=True)
             for name, c, l in (("green", green, "#b7f57a"), ("orange", "#df7126", "#ffb27a"))}
    body = [backdrop(5)]
    sensor = []
    for n, (kind, idx, en, zh) in enumerate(DISKS):
        x0 = 40 + n * 230
        body.append(box(x0, 24, 200, 304))
        body.append(text(x0 + 100, 56, en, 22, ink, face, anchor="middle") + text(x0 + 100, 76, zh, 13, blue, face, anchor="middle"))
        body.append(rect(x0 + 66, 108, 68, 176, ink) + rect(x0 + 70, 112, 60, 168, "#3f3f74"))
        sensor += [
            text_el(f"{en}温度", disk(kind, idx, "temperature"), x0 + 10, 76, 180, 32, 24, red, font, "center", "°C", -1, 0, typ=2),
            bar_el(f"{en}已用柱", disk(kind, idx, "used"), x0 + 74, 112, vbars["green" if kind == "ssd" else "orange"], direction=4, typ=2),
            text_el(f"{en}已用", disk(kind, idx, "used"), x0 + 10, 286, 180, 28, 22, ink, font, "center", "%", -1, 0, typ=2),
        ]
    disks_bg = picture("theme4_disks", W, H, "".join(body), crisp=True)
    return [params, panel("theme4_disks", "卡通像素 硬盘温度", disks_bg, sensor)]


# ---------------------------------------------------------------- output

def shipped_config(diy):
    return {
        "credentials": {"username": "admin", "password": ""},
        "setup": {"type": 1, "offDisplay": True, "controlParams": True, "controlDiskTemp": True, "language": 0,
                  "switchTime": "5", "operationMode": 0, "theme": 0, "customPanel": False, "diskUpdate": 300,
                  "ha_url": "", "ha_token": "", "refresh": 1},
        "mianban": [1, 2],
        "diy": diy,
    }


def main():
    converter = shutil.which("rsvg-convert")
    if converter is None:
        sys.exit("rsvg-convert not found: apt-get install librsvg2-bin")
    diy = theme_default() + theme_cyberpunk() + theme_interstellar() + theme_pixel()
    SVG_DIR.mkdir(parents=True, exist_ok=True)
    PNG_DIR.mkdir(parents=True, exist_ok=True)
    for old in list(SVG_DIR.glob("*.svg")) + list(PNG_DIR.glob("*.png")):
        old.unlink()
    for name, (doc, w, h) in sorted(PICTURES.items()):
        src = SVG_DIR / f"{name}.svg"
        src.write_text(doc, encoding="utf-8")
        subprocess.run([converter, "-w", str(w), "-h", str(h), "-o", str(PNG_DIR / f"{name}.png"), str(src)], check=True)
    text = json.dumps(shipped_config(diy), ensure_ascii=False, indent=2)
    for name in ("Deriziz3_linux.json", "Deriziz3_win.json"):
        (ROOT / "resources" / name).write_text(text, encoding="utf-8")
    print(f"{len(PICTURES)} pictures, {len(diy)} panels")


if __name__ == "__main__":
    main()
