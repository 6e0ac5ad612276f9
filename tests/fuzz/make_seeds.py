#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into OUT/<target>/ from the test fixtures.

Usage: make_seeds.py OUT. Inputs use the targets' field format: fields separated by the
byte 0xFF (see fuzz_fields.h). The output is deterministic.
"""

import glob
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures")
SEP = b"\xff"


def gbk(text):
    return text.encode("gbk")


def fields(*parts):
    return SEP.join(p.replace(SEP, SEP + SEP) for p in parts)


def golden_rows():
    """The rows of the golden files: id, title, picture, price, shop page (GBK)."""
    rows = []
    for path in sorted(glob.glob(os.path.join(FIXTURES, "*.golden.tsv"))):
        with open(path, "rb") as f:
            for line in f.read().split(b"\n"):
                cells = line.split(b"\t")
                if len(cells) == 6:
                    rows.append(cells[1:])
    return rows


def pages():
    out = {}
    for path in sorted(glob.glob(os.path.join(FIXTURES, "*.html"))):
        with open(path, "rb") as f:
            out[os.path.basename(path)] = f.read()
    return out


def seller_page(nick, credit, place, oid):
    return (gbk('<li class="nick">掌柜：') + b'<a target="_blank" href="http://item.taobao.com'
            b'/shop/view_shop.htm?user_number_id=' + oid + b'">' + nick + b"</a><i></i></li>\n" +
            gbk('<li class="credit">掌柜信用：') + b"\n<em>" + credit +
            b'</em><i class="rank"></i></li>\n' + gbk('<li class="loc"><span>掌柜地址：') +
            b"</span>  " + place + b"</li>\n"
            b'<p class="prom"><a target="_blank" href="http://u.alimama.com/spreader/'
            b'gen_shop_prom_code.htm?pid=' + oid + b'">x</a></p>\n')


def seeds():
    rows = golden_rows()
    out = {t: {} for t in ("list_page", "text", "export", "seller", "matcher", "set_cookie2",
                           "criteria")}
    for name, page in pages().items():
        out["list_page"][name] = page
        # Lines of the page as subjects of every pattern of the matcher target.
        for n, line in enumerate(l for l in page.split(b"\n") if 8 < len(l) < 250):
            if n % 7 == 0:
                out["matcher"]["%s_%d" % (name, n)] = fields(bytes([n % 251]), line, b"12345678")

    for n, (item_id, title, picture, price, shop) in enumerate(rows[::9]):
        out["text"]["title_%d" % n] = fields(title, b"%d" % (n % 5), b"%d" % (20 + n))
        out["matcher"]["item_%d" % n] = fields(bytes([n]), b'id=' + item_id + b'">' + title +
                                               b"</a>", b"", item_id)
    out["text"]["mixed"] = fields(gbk("价格 12.50 元") + b"\x81\x22\xac\xd2", b"-3", b"8")

    for n in range(0, len(rows), 10):
        cells = []
        for item_id, title, picture, price, shop in rows[n:n + 3]:
            cells += [title, price, picture, b"http://s.click.taobao.com/t?e=" + item_id,
                      gbk("小店"), b"12", gbk("浙江 杭州"), shop]
        out["export"]["rows_%d" % n] = fields(b"1" if n % 20 else b"0", *cells)
    out["export"]["spaces"] = fields(b"1", *([b" "] * 8))
    out["export"]["markup"] = fields(b"0", b'a,"b"\r\nc', b"<&>", b"\\u0041\\", b"=1+2")

    places = [gbk("浙江 杭州"), gbk("上海"), b""]
    for n, (item_id, title, picture, price, shop) in enumerate(rows[::13]):
        page = seller_page(title[:12], b"%d" % (n * 37), places[n % 3], item_id)
        out["seller"]["shop_%d" % n] = fields(page, b"5556667%02d" % n,
                                              b"http://s.click.taobao.com/t?e=" + item_id +
                                              b"&pid=mm_12345678_0_0")

    cookies = [
        (b"u.alimama.com", b"/spreader/auction_list.htm?q=x", b'a=1; Version="1"; Path="/"'),
        (b"u.alimama.com", b"/a/b", b"a=1; Domain=.alimama.com; Max-Age=60, b=\"x,y\"; Secure"),
        (b"127.0.0.1", b"/", b"a=1; Domain=127.0.0.1"),
        (b"shop.example.co.uk", b"/", b"a=1; Domain=example.co.uk"),
        (b"localhost", b"/x/y", b"a=1; domain=localhost; path=/x"),
    ]
    for n, c in enumerate(cookies):
        out["set_cookie2"]["cookie_%d" % n] = fields(*c)

    criteria = [
        (gbk("  手机  "), 0, 30, 10, 0, 100, 5, 999, 14, 19, 1, 1, 3),
        (b"", 0, 0, 0, 0, 0, 0, 0, -1, -1, 0, 0, 1),
        (b"a&b=c d%+#", 36, 5, 0, 7, 7, 0, 999999999, 19, 14, 61, 1, 100),
    ]
    for n, c in enumerate(criteria):
        out["criteria"]["criteria_%d" % n] = fields(c[0], *[b"%d" % v for v in c[1:]])
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_seeds.py OUT")
    for target, files in seeds().items():
        folder = os.path.join(sys.argv[1], target)
        os.makedirs(folder, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
