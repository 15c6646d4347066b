# Regenerates assets from the drawings below; run with python3 (Pillow and rsvg-convert for images).
import math, os
D = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app", "assets") + "/icons/languages"
S = 24
def svg(body): return f'<svg xmlns="http://www.w3.org/2000/svg" width="{S}" height="{S}" viewBox="0 0 {S} {S}">{body}</svg>\n'
def rect(x, y, w, h, c): return f'<rect x="{x:g}" y="{y:g}" width="{w:g}" height="{h:g}" fill="{c}"/>'
def hbands(*cs, weights=None):
    weights = weights or [1]*len(cs); t = sum(weights); y = 0; out = ""
    for c, w in zip(cs, weights):
        h = S*w/t; out += rect(0, y, S, h + 0.01, c); y += h
    return out
def vbands(*cs, weights=None):
    weights = weights or [1]*len(cs); t = sum(weights); x = 0; out = ""
    for c, w in zip(cs, weights):
        wd = S*w/t; out += rect(x, 0, wd + 0.01, S, c); x += wd
    return out
def circle(cx, cy, r, c): return f'<circle cx="{cx:g}" cy="{cy:g}" r="{r:g}" fill="{c}"/>'
def star(cx, cy, r, c, rot=-90, inner=0.382):
    pts = []
    for i in range(10):
        rr = r if i % 2 == 0 else r*inner
        a = math.radians(rot + i*36)
        pts.append(f"{cx + rr*math.cos(a):.2f},{cy + rr*math.sin(a):.2f}")
    return f'<polygon points="{" ".join(pts)}" fill="{c}"/>'
def nordic(bg, cross, inner=None):
    out = rect(0, 0, S, S, bg)
    cx, w = 9, 4
    if inner:
        out += rect(cx - w/2, 0, w, S, cross) + rect(0, S/2 - w/2, S, w, cross)
        w2 = 2
        out += rect(cx - w2/2, 0, w2, S, inner) + rect(0, S/2 - w2/2, S, w2, inner)
    else:
        out += rect(cx - w/2, 0, w, S, cross) + rect(0, S/2 - w/2, S, w, cross)
    return out
RED, WHITE = "#D52B1E", "#FFFFFF"
flags = {}
# United States: stripes and a starred canton.
us = "".join(rect(0, i*S/13, S, S/13 + 0.01, "#B22234" if i % 2 == 0 else WHITE) for i in range(13))
us += rect(0, 0, S*0.45, S*7/13, "#3C3B6E")
for r_ in range(4):
    for c_ in range(3 if r_ % 2 else 4):
        us += circle(1.5 + c_*2.6 + (1.3 if r_ % 2 else 0), 1.6 + r_*2.6, 0.55, WHITE)
flags["en"] = us
flags["ar"] = hbands("#00732F", WHITE, "#000000") + rect(0, 0, S/4, S, "#FF0000")
flags["de"] = hbands("#000000", "#DD0000", "#FFCE00")
es = hbands("#AA151B", "#F1BF00", "#AA151B", weights=[1, 2, 1])
flags["es"] = es
flags["ca"] = es
flags["fr"] = vbands("#002395", WHITE, "#ED2939")
he = rect(0, 0, S, S, WHITE) + rect(0, 3, S, 2.6, "#0038B8") + rect(0, S - 5.6, S, 2.6, "#0038B8")
tri = lambda up: f'<polygon points="{12},{12 - 4.6 if up else 12 + 4.6} {12 - 4},{12 + 2.3 if up else 12 - 2.3} {12 + 4},{12 + 2.3 if up else 12 - 2.3}" fill="none" stroke="#0038B8" stroke-width="1"/>'
flags["he"] = he + tri(True) + tri(False)
flags["ru"] = hbands(WHITE, "#0039A6", "#D52B1E")
flags["tr"] = rect(0, 0, S, S, "#E30A17") + circle(9.5, 12, 5.5, WHITE) + circle(11, 12, 4.4, "#E30A17") + star(15.6, 12, 2.6, WHITE, rot=180)
cn = rect(0, 0, S, S, "#DE2910") + star(5.5, 6, 3.6, "#FFDE00")
for (x, y, a) in [(10.5, 2.5, 20), (12.5, 4.8, 45), (12.5, 8, 0), (10.5, 10.2, 20)]:
    cn += star(x, y, 1.2, "#FFDE00", rot=-90 + a)
flags["zh"] = cn
flags["pt"] = vbands("#006600", "#FF0000", weights=[2, 3]) + circle(S*0.4, 12, 4.2, "#FFCC00") + circle(S*0.4, 12, 2.8, "#FF0000") + rect(S*0.4 - 1.6, 10.4, 3.2, 3.6, WHITE)
flags["ja"] = rect(0, 0, S, S, WHITE) + circle(12, 12, 6, "#BC002D")
ko = rect(0, 0, S, S, WHITE)
ko += '<path d="M6.5 12a5.5 5.5 0 0 1 11 0z" fill="#CD2E3A"/><path d="M6.5 12a5.5 5.5 0 0 0 11 0z" fill="#0047A0"/>'
ko += circle(9.25, 12, 2.75, "#CD2E3A") + circle(14.75, 12, 2.75, "#0047A0")
for (x, y, a) in [(3.5, 4, 45), (20.5, 4, -45), (3.5, 20, -45), (20.5, 20, 45)]:
    ko += f'<g transform="rotate({a} {x} {y})">' + "".join(rect(x - 2.2, y - 2 + i*1.5, 4.4, 0.9, "#000000") for i in range(3)) + "</g>"
flags["ko"] = ko
flags["it"] = vbands("#009246", WHITE, "#CE2B37")
india = hbands("#FF9933", WHITE, "#138808") + f'<circle cx="12" cy="12" r="3" fill="none" stroke="#000080" stroke-width="0.8"/>' + circle(12, 12, 0.7, "#000080")
flags["hi"] = india
flags["pa"] = india
flags["pl"] = hbands(WHITE, "#DC143C")
flags["nl"] = hbands("#AE1C28", WHITE, "#21468B")
flags["th"] = hbands("#A51931", WHITE, "#2D2A4A", WHITE, "#A51931", weights=[1, 1, 2, 1, 1])
flags["vi"] = rect(0, 0, S, S, "#DA251D") + star(12, 12.5, 6.5, "#FFFF00")
flags["sv"] = nordic("#006AA7", "#FECC00")
flags["bn"] = rect(0, 0, S, S, "#006A4E") + circle(10.8, 12, 5.6, "#F42A41")
flags["ur"] = rect(0, 0, S, S, "#01411C") + rect(0, 0, 6, S, WHITE) + circle(15, 12, 6, WHITE) + circle(16.6, 10.6, 5.2, "#01411C") + star(17.6, 9, 2, WHITE, rot=-60)
sk = hbands(WHITE, "#0B4EA2", "#EE1C25")
sk += '<path d="M4.5 6.5h8v6.5c0 3-2 4.5-4 5.5-2-1-4-2.5-4-5.5z" fill="#EE1C25" stroke="#FFFFFF" stroke-width="0.6"/>'
sk += rect(8.1, 8, 0.8, 7, WHITE) + rect(6.3, 9.5, 4.4, 0.8, WHITE) + rect(5.6, 11.5, 5.8, 0.8, WHITE)
sk += '<path d="M5.2 16.2c1-1.2 2-1.2 2.8-.5.8-.7 1.8-.7 2.8.5-.8 1.1-1.8 1.8-2.8 2.3-1-.5-2-1.2-2.8-2.3z" fill="#0B4EA2"/>'
flags["sk"] = sk
flags["ro"] = vbands("#002B7F", "#FCD116", "#CE1126")
flags["nb"] = nordic("#BA0C2F", WHITE, inner="#00205B")
my = "".join(rect(0, i*S/14, S, S/14 + 0.01, "#CC0001" if i % 2 == 0 else WHITE) for i in range(14))
my += rect(0, 0, S*0.5, S*8/14, "#010066") + circle(5, 6.9, 3.6, "#FFCC00") + circle(6, 6.9, 3, "#010066") + star(9.2, 6.9, 2.2, "#FFCC00", inner=0.5)
flags["ms"] = my
flags["id"] = hbands("#FF0000", WHITE)
flags["hu"] = hbands("#CD2A3E", WHITE, "#436F4D")
hr = hbands("#FF0000", WHITE, "#171796")
hr += rect(8, 7, 8, 9, WHITE)
for r_ in range(4):
    for c_ in range(4):
        if (r_ + c_) % 2 == 0: hr += rect(8 + c_*2, 7 + r_*2.25, 2, 2.25, "#FF0000")
hr += '<rect x="8" y="7" width="8" height="9" fill="none" stroke="#FF0000" stroke-width="0.5"/>'
flags["hr"] = hr
flags["fi"] = nordic(WHITE, "#002F6C")
gr = "".join(rect(0, i*S/9, S, S/9 + 0.01, "#0D5EAF" if i % 2 == 0 else WHITE) for i in range(9))
gr += rect(0, 0, S*5/9, S*5/9, "#0D5EAF") + rect(S*2/9, 0, S/9, S*5/9, WHITE) + rect(0, S*2/9, S*5/9, S/9, WHITE)
flags["el"] = gr
flags["da"] = nordic("#C8102E", WHITE)
flags["cs"] = hbands(WHITE, "#D7141A") + f'<polygon points="0,0 12,12 0,24" fill="#11457E"/>'
assert len(flags) == 34, len(flags)
for code, body in flags.items():
    open(os.path.join(D, code + ".svg"), "w").write(svg(body))
print(sorted(flags))
