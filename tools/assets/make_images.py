# Regenerates assets from the drawings below; run with python3 (Pillow and rsvg-convert for images).
import os, subprocess, io, math
from PIL import Image
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app", "assets") + "/images"
FUR, FUR_D, FUR_L, NOSE, EYE = "#B07A4F", "#8E5E3A", "#C99A6E", "#5B3A24", "#2B1D14"
OR, OR_D, LEAF = "#F5A02A", "#E07F12", "#6FA83C"

def orange(cx, cy, r, leaf=True):
    s = f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{OR}"/>'
    s += f'<circle cx="{cx - r*0.35}" cy="{cy - r*0.35}" r="{r*0.28}" fill="#FFC56B" opacity="0.8"/>'
    if leaf:
        s += f'<path d="M{cx} {cy - r} q {r*0.5} {-r*0.7} {r*1.0} {-r*0.35} q {-r*0.45} {r*0.5} {-r*1.0} {r*0.35}z" fill="{LEAF}"/>'
    return s

def capybara(blink=0.0, bob=0.0, head_orange=True, mouth="smile", extra="", tilt=0.0, cheeks=True):
    # 400 x 400 canvas; the capybara sits in the lower middle.
    b = bob
    s = f'<ellipse cx="200" cy="352" rx="150" ry="14" fill="#000" opacity="0.07"/>'
    # body
    s += f'<path d="M90 300 C 70 220 120 170 210 168 C 300 166 345 215 335 290 C 330 335 300 350 210 350 C 130 350 98 335 90 300z" fill="{FUR}"/>'
    s += f'<path d="M120 320 C 150 345 260 348 300 322 C 290 340 250 350 210 350 C 160 350 130 342 120 320z" fill="{FUR_D}" opacity="0.5"/>'
    # legs
    for x in (135, 185, 255, 300):
        s += f'<rect x="{x-14}" y="322" width="28" height="30" rx="12" fill="{FUR_D}"/>'
    # head group (bobbing, slight tilt)
    s += f'<g transform="translate(0 {b}) rotate({tilt} 150 190)">'
    s += f'<path d="M60 200 C 55 150 95 120 150 118 C 205 116 235 150 232 200 C 230 245 200 262 150 262 C 95 262 64 245 60 200z" fill="{FUR}"/>'
    # snout
    s += f'<path d="M52 205 C 50 178 70 165 100 165 C 130 166 140 190 136 215 C 132 240 110 250 88 250 C 66 250 54 232 52 205z" fill="{FUR_L}"/>'
    s += f'<ellipse cx="72" cy="196" rx="6" ry="9" fill="{NOSE}"/><ellipse cx="96" cy="194" rx="6" ry="9" fill="{NOSE}"/>'
    if mouth == "smile":
        s += f'<path d="M70 226 q 14 12 30 0" stroke="{NOSE}" stroke-width="4" fill="none" stroke-linecap="round"/>'
    elif mouth == "worried":
        s += f'<path d="M72 232 q 14 -10 28 0" stroke="{NOSE}" stroke-width="4" fill="none" stroke-linecap="round"/>'
    elif mouth == "o":
        s += f'<ellipse cx="86" cy="230" rx="7" ry="8" fill="{NOSE}"/>'
    # ears
    s += f'<ellipse cx="190" cy="128" rx="16" ry="12" fill="{FUR_D}"/><ellipse cx="150" cy="120" rx="14" ry="11" fill="{FUR_D}"/>'
    # eye
    ry = max(0.8, 9 * (1 - blink))
    s += f'<ellipse cx="150" cy="172" rx="8" ry="{ry:.1f}" fill="{EYE}"/>'
    if blink < 0.5:
        s += f'<circle cx="153" cy="168" r="2.5" fill="#fff"/>'
    if cheeks:
        s += f'<ellipse cx="168" cy="210" rx="16" ry="9" fill="#E8907A" opacity="0.45"/>'
    if head_orange:
        s += orange(168, 96, 30)
    s += '</g>'
    s += extra
    return s

def svg(body, w=400, h=400, bg=None):
    back = f'<rect width="{w}" height="{h}" fill="{bg}"/>' if bg else ""
    return f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">{back}{body}</svg>'

def render(svgtext, size):
    png = subprocess.run(["rsvg-convert", "-w", str(size[0]), "-h", str(size[1])], input=svgtext.encode(), capture_output=True, check=True).stdout
    return Image.open(io.BytesIO(png)).convert("RGBA")

def gif(name, frames_svg, size, durations, bg=(251, 250, 252)):
    frames = []
    for t in frames_svg:
        im = render(t, size)
        flat = Image.new("RGBA", im.size, bg + (255,))
        flat.alpha_composite(im)
        frames.append(flat.convert("RGB").quantize(colors=48, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE))
    frames[0].save(os.path.join(OUT, name), save_all=True, append_images=frames[1:], duration=durations, loop=0, optimize=True, disposal=1)

def png(name, svgtext, size):
    im = render(svgtext, size)
    im.quantize(colors=96, method=Image.Quantize.FASTOCTREE, dither=Image.Dither.NONE).save(os.path.join(OUT, name), optimize=True)

# Splash: the capybara with an orange on its head and more at its feet, bobbing and blinking.
ground_oranges = orange(300, 330, 24, False) + orange(345, 338, 20) + orange(48, 336, 22)
frames, durs = [], []
for i in range(8):
    bob = 4 * math.sin(i / 8 * 2 * math.pi)
    blink = 1.0 if i == 5 else 0.0
    frames.append(svg(capybara(blink=blink, bob=bob, extra=ground_oranges)))
    durs.append(180)
gif("capybara_with_oranges.gif", frames, (300, 300), durs)

# Security warning: a worried capybara beside a red warning sign that wobbles.
def sign(angle):
    return (f'<g transform="rotate({angle} 318 330)"><rect x="312" y="240" width="12" height="95" rx="4" fill="#8E6B4E"/>'
            f'<path d="M318 150 L 378 250 L 258 250 Z" fill="#E25A5A" stroke="#E25A5A" stroke-width="14" stroke-linejoin="round"/>'
            f'<rect x="312" y="182" width="12" height="38" rx="6" fill="#fff"/><circle cx="318" cy="233" r="7" fill="#fff"/></g>')
frames, durs = [], []
for i in range(8):
    a = 5 * math.sin(i / 8 * 2 * math.pi)
    frames.append(svg(capybara(mouth="worried", head_orange=False, bob=0, blink=1.0 if i == 3 else 0, extra=sign(a), cheeks=False)))
    durs.append(160)
gif("capybara_security.gif", frames, (300, 300), durs, bg=(255, 255, 255))

# Main screen: a calm capybara in the water with an orange, floating up and down.
frames, durs = [], []
for i in range(8):
    bob = 5 * math.sin(i / 8 * 2 * math.pi)
    water = (f'<path d="M0 {300 + bob/2} q 50 -14 100 0 t 100 0 t 100 0 t 100 0 V400 H0z" fill="#8CC8E8" opacity="0.85"/>')
    frames.append(svg(capybara(bob=bob, blink=1.0 if i == 6 else 0) + water))
    durs.append(200)
gif("capybara_main.gif", frames, (300, 300), durs, bg=(255, 255, 255))

# Still pictures.
confetti = "".join(f'<rect x="{x}" y="{y}" width="10" height="16" rx="3" fill="{c}" transform="rotate({r} {x} {y})"/>'
                   for x, y, c, r in [(40, 60, "#84B84C", 20), (90, 30, "#ECA412", -30), (250, 40, "#3B82F6", 40), (330, 80, "#E25A5A", -15),
                                      (360, 150, "#84B84C", 60), (30, 140, "#E25A5A", -50), (300, 20, "#ECA412", 10), (200, 20, "#84B84C", -20)])
png("capybara_with_confetti.png", svg(capybara(extra=confetti)), (320, 320))
laptop = '<rect x="250" y="250" width="120" height="80" rx="8" fill="#4B5768"/><rect x="260" y="260" width="100" height="60" rx="4" fill="#E6F1DB"/><rect x="235" y="330" width="150" height="10" rx="5" fill="#1F1F22"/>'
png("capybara_login.png", svg(capybara(extra=laptop, head_orange=True)), (320, 320))
cloud = '<path d="M280 120 a 30 30 0 0 1 55 -15 a 25 25 0 0 1 40 25 a 20 20 0 0 1 -5 40 h -85 a 25 25 0 0 1 -5 -50z" fill="#C9CED6"/><path d="M305 175 l -10 25 M330 175 l -10 25 M355 175 l -10 25" stroke="#8CC8E8" stroke-width="6" stroke-linecap="round"/>'
png("capybara_error.png", svg(capybara(mouth="o", head_orange=False, extra=cloud)), (320, 320))
door = '<rect x="280" y="140" width="90" height="195" rx="6" fill="#E6F1DB" stroke="#84B84C" stroke-width="6"/><circle cx="355" cy="240" r="6" fill="#84B84C"/>'
png("capybara_logout.png", svg(capybara(extra=door)), (320, 320))
tear = '<path d="M160 190 q -6 14 0 20 q 6 -6 0 -20z" fill="#8CC8E8"/>'
png("capybara_delete.png", svg(capybara(mouth="worried", head_orange=False, extra=tear, cheeks=False)), (320, 320))
# Avatar: the head, centred, on a light green disc.
av = svg('<defs><clipPath id="c"><circle cx="200" cy="200" r="200"/></clipPath></defs><g clip-path="url(#c)"><rect width="400" height="400" fill="#E6F1DB"/>'
         f'<g transform="translate(200 205) scale(1.3) translate(-142 -185)">{capybara(head_orange=False)}</g></g>')
im = render(av, (160, 160))
im.save(os.path.join(OUT, "avatar_placeholder.png"), optimize=True)
# Account banner, 358:136 at three times the design size, with the view's 24-unit corners drawn in
# for renderers that cannot mask them. A green
# shield with a check mark for the protected connection, the capybara with its oranges beside it.
shield = ('<path d="M300 70 L 400 108 V 200 C 400 268 356 316 300 340 C 244 316 200 268 200 200 V 108 Z" fill="#84B84C"/>'
          '<path d="M300 92 L 380 122 V 200 C 380 256 344 296 300 316 Z" fill="#FFFFFF" opacity="0.18"/>'
          '<path d="M255 205 L 288 238 L 350 170" stroke="#FFFFFF" stroke-width="22" fill="none" stroke-linecap="round" stroke-linejoin="round"/>')
banner = svg('<defs><clipPath id="b"><rect width="1074" height="408" rx="72"/></clipPath></defs><g clip-path="url(#b)">'
             '<rect width="1074" height="408" fill="#E6F1DB"/>'
             '<circle cx="150" cy="40" r="230" fill="#F1F7EA"/><circle cx="980" cy="420" r="190" fill="#D6E9C4"/>'
             f'{shield}<g transform="translate(640 -6) scale(1.04)">{capybara()}</g>' +
             orange(560, 340, 30) + orange(505, 362, 20, False) + orange(120, 330, 18) + orange(450, 90, 16) + '</g>',
             1074, 408)
# Kept in full colour: an indexed picture with transparent corners comes out dithered when Qt
# scales it.
render(banner, (1074, 408)).save(os.path.join(OUT, "banner.png"), optimize=True)
for f in sorted(os.listdir(OUT)):
    print(f, os.path.getsize(os.path.join(OUT, f)))
