#!/usr/bin/env python3
"""Draw Quorvane's logo and icon and write logo.bmp, quorvane.ico, quorvane.png and the
desktop icons icons/quorvane-<size>.png (full colour with alpha, for the hicolor theme).

The emblem is a shaded globe circled by a tilted orbit that carries gateway
lights: ten on the logo, one per slot, and fewer on the small icon sizes. Everything is rendered supersampled, then reduced to the
palettes the classic formats need (256 colours for the logo, 16 for the icon).
Standard library only; run it from anywhere:  python3 make_artwork.py [--preview DIR]
"""
import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

LIGHT = (-0.45, -0.6, 0.66)  # from the upper left, towards the viewer
GLOBE_DARK, GLOBE_LIT = (6, 38, 70), (40, 168, 184)
GRID = (170, 235, 240)
RING = (175, 225, 238)
GOLD, GOLD_CORE = (255, 176, 40), (255, 240, 180)
OUTLINE = (4, 16, 34)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def over(col, a, c, alpha):
    """Paint colour c with opacity alpha over col with coverage a."""
    out = alpha + a * (1 - alpha)
    return mix(col, c, alpha / out), out


class Emblem:
    """One drawing of the emblem in pixel units of the target image.

    Angles are in degrees: tilt is how far the orbit leans towards the viewer, spin turns
    it in the picture, grid is the spacing of the globe's latitude and longitude lines.
    """

    def __init__(self, w, h, radius, orbit, tilt, spin, ring_width, dot_radius,
                 dots=10, grid=30, corner=0.0, halo=True, dot_edge=0.6):
        self.w, self.h, self.cx, self.cy = w, h, w / 2, h / 2
        self.r, self.orbit, self.ring_width = radius, orbit, ring_width
        self.corner, self.grid, self.halo = corner, grid, halo
        self.dot_edge = dot_edge
        self.sin_t, self.cos_t = math.sin(math.radians(tilt)), math.cos(math.radians(tilt))
        self.sin_s, self.cos_s = math.sin(math.radians(spin)), math.cos(math.radians(spin))
        # Gateway lights: (x, y, depth, radius); nearer ones are drawn a little larger.
        self.dots = []
        for k in range(dots):
            t = 2 * math.pi * (k + 0.25) / dots
            u, depth = orbit * math.cos(t), orbit * math.sin(t)
            x, y = self.to_screen(u, depth * self.sin_t)
            self.dots.append((x, y, depth, dot_radius * (1 + 0.18 * depth / orbit)))

    def to_screen(self, u, v):
        return (self.cx + u * self.cos_s - v * self.sin_s,
                self.cy + u * self.sin_s + v * self.cos_s)

    def to_orbit(self, x, y):
        dx, dy = x - self.cx, y - self.cy
        return dx * self.cos_s + dy * self.sin_s, -dx * self.sin_s + dy * self.cos_s

    def background(self, x, y):
        """A dark framed panel, with rounded corners when self.corner is set."""
        ex, ey = min(x, self.w - x), min(y, self.h - y)
        k = self.corner
        edge = min(ex, ey)
        if ex < k and ey < k:  # distance to the frame in a rounded corner
            edge = k - math.hypot(k - ex, k - ey)
            if edge < 0:
                return (0, 0, 0), 0.0
        if edge < 1:
            return (34, 82, 104), 1.0
        if edge < 2 and not k:
            return (2, 8, 20), 1.0
        d = math.hypot((x - self.cx) / self.w, (y - self.cy * 0.9) / self.h) * 1.7
        col = mix((22, 78, 108), (5, 14, 34), min(1.0, d) ** 0.8)
        # A faint band of light behind the globe, along the orbit's plane.
        u, v = self.to_orbit(x, y)
        band = math.exp(-(v / (self.r * 0.55)) ** 2) * 0.22 * max(0.0, 1 - abs(u) / (self.w * 0.62))
        col = mix(col, (60, 170, 190), band)
        return col, 1.0

    def globe(self, x, y):
        dx, dy = (x - self.cx) / self.r, (y - self.cy) / self.r
        z = math.sqrt(max(0.0, 1 - dx * dx - dy * dy))
        lit = max(0.0, dx * LIGHT[0] + dy * LIGHT[1] + z * LIGHT[2])
        col = mix(GLOBE_DARK, GLOBE_LIT, lit ** 1.2)
        # Latitude and longitude in the orbit's frame, so the equator follows the ring.
        u = dx * self.cos_s + dy * self.sin_s
        v = -dx * self.sin_s + dy * self.cos_s
        wy, wz = v * self.cos_t - z * self.sin_t, v * self.sin_t + z * self.cos_t
        lat, lon = math.asin(max(-1.0, min(1.0, wy))), math.atan2(u, wz) + 0.3
        step = math.radians(self.grid)
        half = self.ring_width * 0.32 / self.r
        d_lat = abs((lat + step / 2) % step - step / 2)
        d_lon = abs((lon + step / 2) % step - step / 2) * math.cos(lat)
        if min(d_lat, d_lon) < half:
            col = mix(col, GRID, 0.16 + 0.3 * lit)
        # A soft highlight where the light reflects.
        h = (LIGHT[0], LIGHT[1], LIGHT[2] + 1)
        hn = math.sqrt(sum(c * c for c in h))
        shine = max(0.0, (dx * h[0] + dy * h[1] + z * h[2]) / hn) ** 40
        return mix(col, (235, 255, 255), shine * 0.75)

    def sample(self, x, y):
        """Colour and coverage of one point, painting back to front."""
        col, a = self.background(x, y)
        layers = []  # (order, colour, alpha); negative orders lie behind the globe
        u, v = self.to_orbit(x, y)
        b = self.orbit * self.sin_t
        f = (u / self.orbit) ** 2 + (v / b) ** 2 - 1
        g = 2 * math.hypot(u / self.orbit ** 2, v / b ** 2) + 1e-9
        if abs(f) / g < self.ring_width / 2:
            layers.append((1, RING, 0.95) if v >= 0 else (-2, RING, 0.55))
        for dx, dy, depth, rad in self.dots:
            d = math.hypot(x - dx, y - dy)
            if d < rad + self.dot_edge:
                c = OUTLINE if d >= rad else mix(GOLD, GOLD_CORE, (1 - d / rad) ** 1.5)
                layers.append((2, c, 1.0) if depth >= 0 else (-1, c, 0.8))
        layers.sort(key=lambda l: l[0])
        d = math.hypot(x - self.cx, y - self.cy) / self.r
        if d < 1:
            col, a = self.globe(x, y), 1.0
        elif self.halo and d < 1.2:  # a soft glow of atmosphere
            col = mix(col, (90, 200, 215), 0.35 * (1 - (d - 1) / 0.2) ** 2)
        elif not self.halo and d < 1 + 0.8 / self.r:  # small sizes: a dark edge instead
            col = OUTLINE
        for order, c, alpha in layers:
            if order > 0 or d >= 1:
                col, a = over(col, a, c, alpha)
        return col, a

    def render(self, ss):
        """Average ss x ss samples per pixel; colour is averaged over covered samples only."""
        img = []
        for py in range(self.h):
            row = []
            for px in range(self.w):
                acc, cover = [0.0, 0.0, 0.0], 0.0
                for sy in range(ss):
                    for sx in range(ss):
                        c, a = self.sample(px + (sx + 0.5) / ss, py + (sy + 0.5) / ss)
                        for i in range(3):
                            acc[i] += c[i] * a
                        cover += a
                rgb = tuple(round(v / cover) if cover else 0 for v in acc)
                row.append((rgb, cover / (ss * ss)))
            img.append(row)
        return img


def quantise(colours, n):
    """Median cut, refined by a few k-means passes. Returns (palette, index per colour)."""
    counts = {}
    for c in colours:
        counts[c] = counts.get(c, 0) + 1
    boxes = [list(counts)]
    while len(boxes) < n:
        boxes.sort(key=lambda bx: max(max(c[i] for c in bx) - min(c[i] for c in bx)
                                      for i in range(3)) * math.log2(1 + sum(counts[c] for c in bx)))
        box = boxes.pop()
        if len(box) < 2:
            boxes.append(box)
            break
        axis = max(range(3), key=lambda i: max(c[i] for c in box) - min(c[i] for c in box))
        box.sort(key=lambda c: c[axis])
        total, run, cut = sum(counts[c] for c in box), 0, 1
        for i, c in enumerate(box):
            run += counts[c]
            if run * 2 >= total:
                cut = max(1, min(len(box) - 1, i + 1))
                break
        boxes += [box[:cut], box[cut:]]
    centres = [mean(bx, counts) for bx in boxes]
    for _ in range(6):
        groups = [[] for _ in centres]
        for c in counts:
            groups[nearest(centres, c)].append(c)
        centres = [mean(gr, counts) if gr else ct for gr, ct in zip(groups, centres)]
    return centres, {c: nearest(centres, c) for c in counts}


def mean(box, counts):
    total = sum(counts[c] for c in box)
    return tuple(round(sum(c[i] * counts[c] for c in box) / total) for i in range(3))


def nearest(palette, c):
    return min(range(len(palette)),
               key=lambda i: 3 * (palette[i][0] - c[0]) ** 2 + 4 * (palette[i][1] - c[1]) ** 2
               + 2 * (palette[i][2] - c[2]) ** 2)


def bmp_8bit(img):
    h, w = len(img), len(img[0])
    palette, index = quantise([rgb for row in img for rgb, _ in row], 256)
    palette += [(0, 0, 0)] * (256 - len(palette))
    stride = (w + 3) & ~3
    pixels = b"".join(bytes(index[rgb] for rgb, _ in row).ljust(stride, b"\0")
                      for row in reversed(img))
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(pixels), 2835, 2835, 256, 0)
    offset = 14 + len(info) + len(pal)
    return struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset) + info + pal + pixels


def icon_image(img):
    """Reduce one icon size to 16 colours; index 0 is black, so masked pixels leave the screen as is."""
    palette, index = quantise([rgb for row in img for rgb, a in row if a >= 0.5], 15)
    palette = [(0, 0, 0)] + palette + [(0, 0, 0)] * (15 - len(palette))
    return palette, [[index[rgb] + 1 if a >= 0.5 else 0 for rgb, a in row] for row in img]


def ico_4bit(images):
    blobs = []
    for palette, img in images:
        pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
        n = len(img)
        xor = b"".join(bytes((row[i] << 4) | row[i + 1] for i in range(0, n, 2)).ljust(
            ((n // 2) + 3) & ~3, b"\0") for row in reversed(img))
        mask = b"".join(int("".join("1" if p == 0 else "0" for p in row), 2).to_bytes(
            n // 8, "big").ljust(((n // 8) + 3) & ~3, b"\0") for row in reversed(img))
        info = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
        blobs.append((n, info + pal + xor + mask))
    out = struct.pack("<HHH", 0, 1, len(blobs))
    offset = 6 + 16 * len(blobs)
    for n, blob in blobs:
        out += struct.pack("<BBBBHHII", n, n, 16, 0, 1, 4, len(blob), offset)
        offset += len(blob)
    return out + b"".join(blob for _, blob in blobs)


def png_rgba(rows):
    """rows: list of rows of (r, g, b, a)."""
    h, w = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write(name, data):
    path = os.path.join(HERE, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


HICOLOR_SIZES = (16, 32, 48, 64, 128, 256)


def desktop_icon(n):
    """The icon's drawing at n x n for the desktop themes: the small sizes keep the shapes of the
    16-colour icon, the larger ones gain the logo's ten lights, its grid and its glow."""
    if n == 16:
        emblem = Emblem(16, 16, radius=5.0, orbit=7.0, tilt=26, spin=-18, ring_width=1.0,
                        dot_radius=0.9, dots=3, grid=90, corner=2.5, halo=False, dot_edge=0)
    else:
        s = n / 32
        large = n >= 64
        emblem = Emblem(n, n, radius=9.5 * s, orbit=13.6 * s, tilt=24, spin=-20,
                        ring_width=1.4 * s, dot_radius=(1.0 if large else 1.3) * s,
                        dots=10 if large else 5, grid=30 if large else 45, corner=4 * s,
                        halo=large, dot_edge=0.6 * max(1.0, s / 2))
    rows = emblem.render(8 if n <= 64 else 4)
    return png_rgba([[rgb + (round(255 * a),) for rgb, a in row] for row in rows])


def main():
    logo = Emblem(131, 113, radius=33, orbit=56, tilt=17, spin=-13, ring_width=1.6,
                  dot_radius=2.6).render(6)
    icon32 = icon_image(Emblem(32, 32, radius=9.5, orbit=13.6, tilt=24, spin=-20, ring_width=1.4,
                               dot_radius=1.3, dots=5, grid=45, corner=4, halo=False).render(8))
    icon16 = icon_image(Emblem(16, 16, radius=5.0, orbit=7.0, tilt=26, spin=-18, ring_width=1.0,
                               dot_radius=0.9, dots=3, grid=90, corner=2.5, halo=False,
                               dot_edge=0).render(8))
    bmp = bmp_8bit(logo)
    write("logo.bmp", bmp)
    write("quorvane.ico", ico_4bit([icon16, icon32]))
    palette, pixels = icon32
    write("quorvane.png", png_rgba([[palette[p] + ((255,) if p else (0,)) for p in row]
                                    for row in pixels]))
    for n in HICOLOR_SIZES:
        write(os.path.join("icons", f"quorvane-{n}.png"), desktop_icon(n))
    if len(sys.argv) == 3 and sys.argv[1] == "--preview":
        preview(sys.argv[2], bmp, icon32, icon16)


def preview(folder, bmp, icon32, icon16, scale=8):
    """Enlarged copies for looking at the result; never committed."""
    os.makedirs(folder, exist_ok=True)
    w, h = struct.unpack_from("<ii", bmp, 18)
    pal = [tuple(bmp[54 + 4 * i + j] for j in (2, 1, 0)) for i in range(256)]
    stride = (w + 3) & ~3
    logo = [[pal[bmp[1078 + (h - 1 - y) * stride + x]] + (255,) for x in range(w)] for y in range(h)]
    big = lambda rows, s: [[p for p in row for _ in range(s)] for row in rows for _ in range(s)]
    with open(os.path.join(folder, "logo_x1.png"), "wb") as f:
        f.write(png_rgba(logo))
    with open(os.path.join(folder, "logo_x4.png"), "wb") as f:
        f.write(png_rgba(big(logo, 4)))
    for bg_name, bg in (("light", (212, 208, 200)), ("dark", (40, 40, 44))):
        for name, (palette, img), s in (("32", icon32, scale), ("16", icon16, 2 * scale)):
            rows = [[palette[p] + (255,) if p else bg + (255,) for p in row] for row in img]
            with open(os.path.join(folder, f"icon{name}_{bg_name}.png"), "wb") as f:
                f.write(png_rgba(big(rows, s)))


if __name__ == "__main__":
    main()
