#!/usr/bin/python3
"""Samples the compositor's own output for SECONDS and finds the frames where the client's window
is half drawn: most of the window differs from the last whole frame (a window blank apart from
one repainted card). Prints one JSON line with the counts.

Sources (each gives raw frames of the whole output):
  gnome  Mutter's ScreenCast of the monitor, every frame the compositor sends (PipeWire)
  sway   grim (wlr-screencopy) in a loop
  x11    ffmpeg x11grab at a fixed rate

  window_frames.py SOURCE SECONDS DIR --background RRGGBB [--top PX] [--rate FPS] [--display :N]

DIR receives the half-drawn frames and a few ordinary ones as PNG.
"""
import argparse
import json
import os
import subprocess
import sys
import threading
import time

# A whole window frame keeps this share of the last whole frame at least (the screen card and
# the camera preview together are about a tenth of the window); a half-drawn one keeps less
# than HALF_DRAWN_BELOW of it.
WHOLE_AT_LEAST = 0.8
HALF_DRAWN_BELOW = 0.5
SEGMENT = 16  # pixels per compared row segment
BACKGROUND_TOLERANCE = 6
ORDINARY_KEPT = 4


class Frame:
    """One picture of the output: `data` rows of `width` pixels, `bpp` bytes each, B G R order
    for 4 bytes a pixel and R G B for 3."""

    def __init__(self, width, height, bpp, data, rgb_order):
        self.width, self.height, self.bpp, self.data, self.rgb_order = width, height, bpp, data, rgb_order

    def row(self, y, left, right):
        start = (y * self.width + left) * self.bpp
        return self.data[start:start + (right - left) * self.bpp]

    def pixel_bytes(self, rgb):
        ordered = rgb if self.rgb_order else rgb[::-1]
        return bytes(ordered) + (b'\0' if self.bpp == 4 else b'')

    def is_background(self, x, y, background):
        # Within a few levels: a window's shadow fades into the background.
        i = (y * self.width + x) * self.bpp
        return all(abs(a - b) <= BACKGROUND_TOLERANCE for a, b in zip(self.data[i:i + 3], background[:3]))

    def save_png(self, path):
        ppm = path[:-4] + '.ppm'
        with open(ppm, 'wb') as out:
            out.write(b'P6\n%d %d\n255\n' % (self.width, self.height))
            if self.bpp == 3 and self.rgb_order:
                out.write(self.data)
            else:
                pixels = bytearray(self.width * self.height * 3)
                step = self.bpp
                order = (0, 1, 2) if self.rgb_order else (2, 1, 0)
                for c, source in enumerate(order):
                    pixels[c::3] = self.data[source::step]
                out.write(pixels)
        subprocess.run(['convert', ppm, path], check=True)
        os.unlink(ppm)


def window_box(frame, background_rgb, top):
    """The box around what is not the desktop's plain background, below `top`."""
    background = frame.pixel_bytes(background_rgb)
    plain_row = background * frame.width
    left, right, first, last = frame.width, -1, None, None
    for y in range(top, frame.height):
        row = frame.row(y, 0, frame.width)
        if row == plain_row:
            continue
        first = y if first is None else first
        last = y
        x = 0
        while x < left and frame.is_background(x, y, background):
            x += 1
        left = min(left, x)
        x = frame.width - 1
        while x > right and frame.is_background(x, y, background):
            x -= 1
        right = max(right, x)
    if first is None:
        return None
    return {'left': left, 'top': first, 'right': right + 1, 'bottom': last + 1}


def desktop_changed(frame, background_rgb, box, top):
    """Whether the desktop's plain background around the window changed too: the whole output
    flashed or faded (GNOME flashes it white for a screenshot), not the window alone."""
    background = frame.pixel_bytes(background_rgb)
    spots = [(x, y) for x in (box['left'] // 2, (box['right'] + frame.width) // 2)
             for y in ((top + box['top']) // 2, (box['bottom'] + frame.height) // 2)
             if 0 <= x < frame.width and top <= y < frame.height
             and not (box['left'] <= x < box['right'] and box['top'] <= y < box['bottom'])]
    return any(not frame.is_background(x, y, background) for x, y in spots)


def unchanged_share(frame, reference, box):
    """The share of the box's row segments that are the same in both frames."""
    same = 0
    count = 0
    bpp = frame.bpp
    width = (box['right'] - box['left']) * bpp
    step = SEGMENT * bpp
    for y in range(box['top'], box['bottom']):
        a = frame.row(y, box['left'], box['right'])
        b = reference.row(y, box['left'], box['right'])
        if a == b:
            segments = (width + step - 1) // step
            same += segments
            count += segments
            continue
        for x in range(0, width, step):
            count += 1
            if a[x:x + step] == b[x:x + step]:
                same += 1
    return same / count if count else 1.0


def gnome_frames(stop, seconds_left):
    """Every frame of Mutter's ScreenCast of the first monitor, as BGRx."""
    import gi
    from gi.repository import Gio, GLib

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    dest = 'org.gnome.Mutter.ScreenCast'

    def call(path, iface, method, args=None, reply=None):
        return bus.call_sync(dest, path, iface, method, args, GLib.VariantType(reply) if reply else None,
                             Gio.DBusCallFlags.NONE, 10000, None)

    config = bus.call_sync('org.gnome.Mutter.DisplayConfig', '/org/gnome/Mutter/DisplayConfig',
                           'org.gnome.Mutter.DisplayConfig', 'GetCurrentState', None, None,
                           Gio.DBusCallFlags.NONE, 10000, None).unpack()
    connector = config[1][0][0][0]
    session = call('/org/gnome/Mutter/ScreenCast', dest, 'CreateSession',
                   GLib.Variant('(a{sv})', ({},)), '(o)').unpack()[0]
    stream = call(session, dest + '.Session', 'RecordMonitor',
                  GLib.Variant('(sa{sv})', (connector, {'cursor-mode': GLib.Variant('u', 0)})), '(o)').unpack()[0]
    node = {}
    loop = GLib.MainLoop()

    def on_added(_c, _s, _p, _i, _n, params):
        node['id'] = params.unpack()[0]
        loop.quit()

    bus.signal_subscribe(dest, dest + '.Stream', 'PipeWireStreamAdded', stream, None, Gio.DBusSignalFlags.NONE, on_added)
    call(session, dest + '.Session', 'Start')
    GLib.timeout_add_seconds(10, loop.quit)
    loop.run()
    if 'id' not in node:
        raise RuntimeError('no PipeWire stream from Mutter')
    params = call(stream, 'org.freedesktop.DBus.Properties', 'Get',
                  GLib.Variant('(ss)', (dest + '.Stream', 'Parameters')), '(v)').unpack()[0]
    width, height = params['size']
    gi.require_version('Gst', '1.0')
    from gi.repository import Gst

    Gst.init(None)
    pipeline = Gst.parse_launch('pipewiresrc path=%d always-copy=true ! video/x-raw,format=BGRx,width=%d,height=%d '
                                '! appsink name=sink sync=false max-buffers=4' % (node['id'], width, height))
    sink = pipeline.get_by_name('sink')
    pipeline.set_state(Gst.State.PLAYING)
    try:
        while not stop():
            # A still screen sends nothing: wait at most until the deadline.
            sample = sink.emit('try-pull-sample', int(seconds_left() * Gst.SECOND))
            if sample is None:
                continue
            buffer = sample.get_buffer()
            yield Frame(width, height, 4, buffer.extract_dup(0, buffer.get_size()), False)
    finally:
        pipeline.set_state(Gst.State.NULL)
        call(session, dest + '.Session', 'Stop')


def end(process):
    """Ends a frame source that may be blocked writing a frame nobody reads any more."""
    process.terminate()
    process.stdout.close()
    try:
        process.wait(timeout=3)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def raw_frames(process, width, height, bpp, rgb_order, stop, seconds_left):
    # A still screen sends nothing: the process is ended at the deadline, which ends the read.
    timer = threading.Timer(seconds_left(), process.terminate)
    timer.start()
    size = width * height * bpp
    pipe = process.stdout
    while not stop():
        data = pipe.read(size)
        if len(data) < size:
            return
        yield Frame(width, height, bpp, data, rgb_order)
    timer.cancel()


def sway_frames(stop, _seconds_left, _rate):
    """grim's pictures of the output, one after the other, as PPM."""
    while not stop():
        data = subprocess.run(['grim', '-t', 'ppm', '-'], check=True, stdout=subprocess.PIPE).stdout
        header_end = 0
        fields = []
        while len(fields) < 4:  # P6, width, height, maxval
            start = header_end
            while data[header_end] not in b' \n\t\r':
                header_end += 1
            fields.append(data[start:header_end])
            header_end += 1
        yield Frame(int(fields[1]), int(fields[2]), 3, data[header_end:], True)


def x11_frames(stop, seconds_left, rate, display):
    """The X screen at `rate` frames a second (ffmpeg x11grab), as BGR0."""
    geometry = subprocess.run(['xdpyinfo', '-display', display], check=True, capture_output=True, text=True).stdout
    width, height = (int(v) for v in geometry.split('dimensions:')[1].split()[0].split('x'))
    grab = subprocess.Popen(['ffmpeg', '-loglevel', 'error', '-f', 'x11grab', '-draw_mouse', '0', '-framerate', str(rate),
                             '-video_size', '%dx%d' % (width, height), '-i', display, '-f', 'rawvideo', '-pix_fmt', 'bgr0', '-'],
                            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    try:
        yield from raw_frames(grab, width, height, 4, False, stop, seconds_left)
    finally:
        end(grab)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('source', choices=['gnome', 'sway', 'x11'])
    parser.add_argument('seconds', type=float)
    parser.add_argument('folder')
    parser.add_argument('--background', required=True)
    parser.add_argument('--top', type=int, default=0)
    parser.add_argument('--rate', type=int, default=15)
    parser.add_argument('--display')
    parser.add_argument('--keep-all', action='store_true', help='keep every distinct frame')
    args = parser.parse_args()
    background = tuple(bytes.fromhex(args.background))

    start = time.monotonic()

    def seconds_left():
        return max(0.0, args.seconds - (time.monotonic() - start))

    def stop():
        return seconds_left() == 0

    if args.source == 'gnome':
        frames = gnome_frames(stop, seconds_left)
    elif args.source == 'sway':
        frames = sway_frames(stop, seconds_left, args.rate)
    else:
        frames = x11_frames(stop, seconds_left, args.rate, args.display)

    box = None
    reference = None
    previous = None
    counts = {'frames': 0, 'distinct': 0, 'half_drawn': [], 'odd': [], 'desktop_changed': [], 'lowest': 1.0}
    kept = 0
    for frame in frames:
        elapsed_ms = round((time.monotonic() - start) * 1000)
        counts['frames'] += 1
        if previous is not None and frame.data == previous.data:
            continue
        previous = frame
        counts['distinct'] += 1
        if box is None:
            box = window_box(frame, background, args.top)
            if box is None:
                raise RuntimeError('no window on the output')
            reference = frame
            frame.save_png(os.path.join(args.folder, 'first.png'))
            continue
        share = unchanged_share(frame, reference, box)
        name = 'frame-%05d-%dms' % (counts['frames'], elapsed_ms)
        if share < WHOLE_AT_LEAST and desktop_changed(frame, background, box, args.top):
            counts['desktop_changed'].append({'frame': name, 'unchanged': round(share, 3)})
            frame.save_png(os.path.join(args.folder, 'desktop-changed-%s.png' % name))
            continue
        counts['lowest'] = min(counts['lowest'], share)
        if share < HALF_DRAWN_BELOW:
            counts['half_drawn'].append({'frame': name, 'unchanged': round(share, 3)})
            frame.save_png(os.path.join(args.folder, 'half-drawn-%s.png' % name))
        elif share < WHOLE_AT_LEAST:
            counts['odd'].append({'frame': name, 'unchanged': round(share, 3)})
            frame.save_png(os.path.join(args.folder, 'odd-%s.png' % name))
        else:
            reference = frame
            if args.keep_all:
                frame.save_png(os.path.join(args.folder, 'whole-%s.png' % name))
            elif kept < ORDINARY_KEPT and counts['distinct'] % 25 == 0:
                kept += 1
                frame.save_png(os.path.join(args.folder, 'whole-%s.png' % name))
    counts['seconds'] = round(time.monotonic() - start, 2)
    counts['box'] = box
    print(json.dumps(counts))
    return 0


if __name__ == '__main__':
    sys.exit(main())
