#!/usr/bin/env python3
"""Prints the system benchmark's figures (bench/system/system.sh) as one table of ratios.

Every ratio divides two figures of the same run: the gateway against stunnel in client
mode and against direct TLS to the same nginx, bulk rates against the token link's own
ceiling, idle cost against one core. A second file (bench/system/wine.sh's) adds the
Windows gateway under Wine 10 against the Linux one of that run.
"""
import sys


def load(path):
    figures = {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2:
                try:
                    figures[parts[0]] = float(parts[1])
                except ValueError:
                    figures[parts[0]] = parts[1]
    return figures


def ratio(a, b):
    return f"{a / b:.2f}" if isinstance(a, float) and isinstance(b, float) and b > 0 else "n/a"


def num(v, digits=1):
    return f"{v:.{digits}f}" if isinstance(v, float) else "n/a"


def printtable(head, rows):
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
    print("| " + " | ".join(h.ljust(w) for h, w in zip(head, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print("| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |")


def winetable(f):
    """The Windows gateway under Wine 10 beside the Linux one, from bench/system/wine.sh."""
    passes = {"direct": "softtoken answering at once", "model": "softtoken's link model"}
    rows = []
    for p, title in passes.items():
        rows.append((f"-- {title}", "", "", ""))
        link = f.get(f"wine.{p}.link.link_piece_mb_s")
        rows.append(("token link ceiling, MB/s (16 KiB pieces)", num(link, 2), "", ""))
        for key, label, digits in (
            ("bulk_mb_per_s", "bulk download, MB/s", 2),
            ("c1_requests_per_s", "small requests/s, 1 client", 0),
            ("c1_latency_p50_ms", "latency p50 ms, 1 client", 2),
            ("c1_latency_p99_ms", "latency p99 ms, 1 client", 2),
            ("c3_requests_per_s", "small requests/s, 3 clients", 0),
            ("c3_latency_p99_ms", "latency p99 ms, 3 clients", 2),
        ):
            w = f.get(f"wine.{p}.windows.{key}")
            l = f.get(f"wine.{p}.linux.{key}")
            rows.append((label, num(w, digits), num(l, digits), ratio(w, l)))
        w, l = f.get(f"wine.{p}.windows.bulk_mb_per_s"), f.get(f"wine.{p}.linux.bulk_mb_per_s")
        rows.append(("bulk / token link ceiling", ratio(w, link), ratio(l, link), ""))
    print()
    print("The Windows gateway (tokengate-headless.exe, the Wine bed's build) under Wine 10, beside the")
    print("Linux tokengate-headless on the same token, gate and load tool in the same run. Wine stands")
    print("between the gateway and every socket and PC/SC call: these figures are an upper bound of the")
    print("port's cost, not Windows' own speed.")
    printtable(("measure", "Windows under Wine", "Linux", "win/linux"), rows)


def main():
    f = load(sys.argv[1])
    passes = {"direct": "softtoken answering at once", "model": "softtoken's link model"}
    rows = []
    for p, title in passes.items():
        rows.append((f"-- {title}", "", "", "", "", ""))
        link = f.get(f"{p}.link.link_piece_mb_s")
        rows.append(("token link ceiling, MB/s (16 KiB pieces)", num(link, 2), "", "", "", ""))
        rows.append(("token link pings/s", num(f.get(f"{p}.link.link_ping_per_s")), "", "", "", ""))
        for key, label, digits in (
            ("bulk_mb_per_s", "bulk download, MB/s", 2),
            ("c1_requests_per_s", "small requests/s, 1 client", 0),
            ("c1_latency_p50_ms", "latency p50 ms, 1 client", 2),
            ("c1_latency_p99_ms", "latency p99 ms, 1 client", 2),
            ("c3_requests_per_s", "small requests/s, 3 clients", 0),
            ("c3_latency_p50_ms", "latency p50 ms, 3 clients", 2),
            ("c3_latency_p99_ms", "latency p99 ms, 3 clients", 2),
        ):
            g = f.get(f"{p}.gateway.{key}")
            s = f.get(f"{p}.stunnel.{key}")
            d = f.get(f"{p}.direct.{key}")
            rows.append((label, num(g, digits), num(s, digits), num(d, digits), ratio(g, s), ratio(g, d)))
        g = f.get(f"{p}.gateway.bulk_mb_per_s")
        rows.append(("gateway bulk / token link ceiling", ratio(g, link), "", "", "", ""))
    rows.append(("-- the gateway's own cost", "", "", "", "", ""))
    gi, si = f.get("idle.gateway.cpu_ms_per_s"), f.get("idle.stunnel.cpu_ms_per_s")
    rows.append(("idle CPU, ms per s", num(gi, 2), num(si, 2), "", ratio(gi, si), ""))
    rows.append(("idle CPU, % of one core", num(gi / 10 if isinstance(gi, float) else None, 2),
                 num(si / 10 if isinstance(si, float) else None, 2), "", "", ""))
    gm, sm = f.get("peak.gateway.rss_kib"), f.get("peak.stunnel.rss_kib")
    rows.append(("peak memory (VmHWM), MiB", num(gm / 1024 if isinstance(gm, float) else None),
                 num(sm / 1024 if isinstance(sm, float) else None), "", ratio(gm, sm), ""))

    head = ("measure", "gateway", "stunnel", "direct TLS", "gw/stunnel", "gw/direct")
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
    print(f"gateway program: {f.get('gateway.binary', '?')}; idle measured over {num(f.get('idle.seconds'))} s")
    print("| " + " | ".join(h.ljust(w) for h, w in zip(head, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print("| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |")
    if len(sys.argv) > 2:
        winetable(load(sys.argv[2]))
    failed = {k: v for k, v in f.items() if k.endswith("_errors") and isinstance(v, float) and v > 0}
    for k, v in sorted(failed.items()):
        print(f"warning: {k} = {v:.0f} failed requests (rates above count only whole replies)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
