#!/usr/bin/env python3
"""Compares `quorla tag` with loudgain, and measures what `quorla normalize` makes.

    gain_compare.py QUORLA [DIR]

Makes four stereo tracks of different loudness and character (pink noise at -24 and -15 LUFS,
two modulated tones, quiet white noise) with FFmpeg in each of MP3, FLAC, Ogg Vorbis, Opus and
M4A, each format's folder an album. Runs `quorla tag --dry-run` (and `--album`) and, on copies,
`loudgain -s e` (and `-a`), and prints the track and album gains and peaks side by side as
Markdown tables. loudgain gives Opus gains against -23 LUFS: they are brought to -18 LUFS.
Then makes corrected copies (plain gains, loudnorm, lossy codecs) and prints their loudness and
true peak as Quorla's record, bare FFmpeg and loudgain measure them. Not a test: nothing is
asserted. Files go to DIR (default: a temporary folder, removed at the end).
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

FORMATS = {  # folder: FFmpeg's encoder options
    "mp3": ["-c:a", "libmp3lame", "-b:a", "192k"],
    "flac": ["-c:a", "flac"],
    "ogg": ["-c:a", "libvorbis", "-q:a", "5"],
    "opus": ["-c:a", "libopus", "-b:a", "128k"],
    "m4a": ["-c:a", "aac", "-b:a", "192k"],
}
SOURCES = {  # track: FFmpeg's lavfi source
    "t1": "anoisesrc=color=pink:seed=11:amplitude=0.35:d=20:r=48000",
    "t2": "aevalsrc=exprs='0.25*sin(2*PI*440*t)*(0.6+0.4*sin(2*PI*0.5*t))|"
          "0.2*sin(2*PI*660*t)':s=48000:d=15",
    "t3": "anoisesrc=color=pink:seed=5:amplitude=0.95:d=12:r=48000",
    "t4": "anoisesrc=color=white:seed=3:amplitude=0.05:d=18:r=44100",
}
COPIES = [  # target LUFS, limit dBTP, files
    (-16, -1, ["flac/t1.flac", "ogg/t1.ogg", "m4a/t4.m4a"]),
    (-14, -1, ["mp3/t2.mp3", "opus/t2.opus"]),
    (-10, -1, ["flac/t3.flac", "mp3/t3.mp3", "opus/t3.opus"]),
]


def run(args, cwd, env=None):
    return subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True).stdout


def quorla_records(quorla, args, cwd, env):
    out = run([quorla] + args, cwd, env)
    return [json.loads(line) for line in out.splitlines() if line.strip()]


def loudgain(args, cwd):
    """loudgain's tab-separated rows: file (or "Album") to its fields."""
    rows = []
    for line in run(["loudgain", "-q", "-O"] + args, cwd).splitlines():
        f = line.split("\t")
        if len(f) >= 11 and f[0] != "File":
            rows.append(f)
    return rows


def number(text):
    return float(text.split()[0])


def bare(path):
    out = subprocess.run(["ffmpeg", "-hide_banner", "-nostats", "-i", path, "-af",
                          "ebur128=peak=true", "-f", "null", "-"],
                         capture_output=True, text=True).stderr
    summary = out[out.rfind("Summary:"):]
    i = re.search(r"I:\s+(\S+) LUFS", summary)
    tp = re.search(r"Peak:\s+(\S+) dBFS", summary)
    return (float(i.group(1)) if i else float("nan"), float(tp.group(1)) if tp else float("nan"))


def main():
    quorla = os.path.abspath(sys.argv[1])
    keep = len(sys.argv) > 2
    top = sys.argv[2] if keep else tempfile.mkdtemp()
    os.makedirs(top, exist_ok=True)
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(top, "home"))
    try:
        for folder, encode in FORMATS.items():
            os.makedirs(os.path.join(top, folder), exist_ok=True)
            for track, source in SOURCES.items():
                subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-ac",
                                "2"] + encode + [f"{folder}/{track}.{folder}"], cwd=top,
                               check=True)
        folders = list(FORMATS)
        tracks = quorla_records(quorla, ["tag", "--dry-run"] + folders, top, env)
        albums = {}
        for folder in folders:
            for r in quorla_records(quorla, ["tag", "--dry-run", "--album", folder], top, env):
                albums[folder] = r
        # loudgain writes its tags: it gets copies, fresh ones for each run (loudgain 0.6.8
        # crashes tagging again M4A files it has tagged).
        peer_tracks = {}
        peer_albums = {}
        for run_name in ("track", "album"):
            peer = os.path.join(top, "peer-" + run_name)
            for folder in folders:
                shutil.copytree(os.path.join(top, folder), os.path.join(peer, folder),
                                dirs_exist_ok=True)
                files = sorted(f"{folder}/{name}"
                               for name in os.listdir(os.path.join(peer, folder)))
                if run_name == "track":
                    for f in loudgain(["-s", "e"] + files, peer):
                        peer_tracks[f[0]] = f
                else:
                    for f in loudgain(["-a", "-s", "e"] + files, peer):
                        if f[0] == "Album":
                            peer_albums[folder] = f

        def to18(folder, gain):
            return gain + 5 if folder == "opus" else gain  # loudgain: Opus against -23 LUFS

        def table(heading, rows, kind):
            """Quorla's `kind` ("track", "album") gain and peak beside loudgain's, a row for each
            (label, folder, Quorla's record, loudgain's fields); the largest differences."""
            print(f"| {heading} | Quorla gain | loudgain | diff | Quorla peak dBTP (ratio) |"
                  " loudgain | diff |")
            print("|---|---|---|---|---|---|---|")
            gain_key, tp_key = f"{kind}_gain_db", ("true_peak_dbtp" if kind == "track"
                                                   else "album_true_peak_dbtp")
            worst_gain = worst_peak = 0.0
            for label, folder, r, f in rows:
                gain, peak = to18(folder, number(f[8])), number(f[4])
                worst_gain = max(worst_gain, abs(r[gain_key] - gain))
                worst_peak = max(worst_peak, abs(r[tp_key] - peak))
                print(f"| {label} | {r[gain_key]:+.2f} | {gain:+.2f} | "
                      f"{r[gain_key] - gain:+.2f} | {r[tp_key]:.2f} "
                      f"({r[kind + '_peak']:.6f}) | {peak:.2f} ({float(f[3]):.6f}) | "
                      f"{r[tp_key] - peak:+.2f} |")
            print()
            return worst_gain, worst_peak

        track_worst = table("File", [(r["file"], r["file"].split("/")[0], r,
                                      peer_tracks[r["file"]]) for r in tracks], "track")
        album_worst = table("Album", [(folder, folder, albums[folder], peer_albums[folder])
                                      for folder in folders], "album")
        worst_gain = max(track_worst[0], album_worst[0])
        worst_peak = max(track_worst[1], album_worst[1])
        print(f"largest gain difference {worst_gain:.2f} dB, "
              f"largest peak difference {worst_peak:.2f} dB\n")

        print("| File | target | method | gain dB | copy I (Quorla / FFmpeg / loudgain) |"
              " copy TP (Quorla / FFmpeg / loudgain) | bit rate file / copy | warning |")
        print("|---|---|---|---|---|---|---|---|")
        for target, limit, files in COPIES:
            out = os.path.join(top, f"copies{target}")
            for r in quorla_records(quorla, ["normalize", "--target", str(target), "--true-peak",
                                             str(limit), "--output-dir", out] + files, top, env):
                copy = r["copy"]
                i, tp = bare(copy)
                f = loudgain([copy], top)[0]
                rates = []
                for path in (os.path.join(top, r["file"]), copy):
                    rates.append(run(["ffprobe", "-v", "error", "-show_entries",
                                      "format=bit_rate", "-of", "csv=p=0", path], top).strip())
                print(f"| {r['file']} | {target} LUFS, {limit} dBTP | {r['method']} | "
                      f"{r['gain_db']:+.2f} | {r['integrated_lufs']:.2f} / {i:.1f} / "
                      f"{number(f[1]):.2f} | {r['true_peak_dbtp']:.2f} / {tp:.1f} / "
                      f"{number(f[4]):.2f} | {rates[0]} / {rates[1]} | "
                      f"{r.get('warning') or ''} |")
    finally:
        if not keep:
            shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    main()
