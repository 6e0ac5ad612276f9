#!/usr/bin/env python3
"""Opens the export test's CSV files and workbook in LibreOffice Calc, headless, saves each
as a UTF-8 CSV and checks that the Chinese titles came through intact.

Calc takes a CSV's character set from its import options, which default to the system's
(UTF-8 on today's desktops; the headless converter without options reads Windows-1252 and
ignores the byte-order mark). So the CSV files are opened with the system character set
under a UTF-8 locale, as the import dialog offers them: the UTF-8 CSV must come out whole,
its captions first, and the GBK one garbled. The workbook needs no options."""
import csv
import os
import shutil
import subprocess
import sys

folder = sys.argv[1]
titles = ['Nokia 手机, 正品', '=SUM(A1)', '乗\\\t镕', '坏\ufffd"字']

soffice = shutil.which('soffice')
if not soffice:
    sys.exit('soffice not found: install libreoffice-calc (scripts/setup.sh does)')

out = os.path.join(folder, 'office')
env = dict(os.environ, LC_ALL='C.UTF-8', LANG='C.UTF-8')


def convert(files, options=()):
    subprocess.run([soffice, f'-env:UserInstallation=file://{folder}/profile', '--headless',
                    '--norestore', *options, '--convert-to',
                    'csv:Text - txt - csv (StarCalc):44,34,76', '--outdir', out,
                    *[os.path.join(folder, f) for f in files]],
                   check=True, timeout=240, env=env, stdout=subprocess.DEVNULL)


def rows(name):
    with open(os.path.join(out, name), encoding='utf-8', newline='') as f:
        return list(csv.reader(f))


convert(['taoke-utf8.csv', 'taoke.csv'], ['--infilter=CSV:44,34,SYSTEM'])
from_gbk = rows('taoke.csv')
assert from_gbk[0][0] != titles[0], from_gbk[0]
os.rename(os.path.join(out, 'taoke.csv'), os.path.join(out, 'taoke-gbk.csv'))
convert(['taoke.xlsx'])

from_csv = rows('taoke-utf8.csv')
# The captions first, as in the workbook, and the columns written, no empty one after them.
assert from_csv[0] == ['标题', '价格', '图片', '推广链接', '卖家', '信用', '所在地', '店铺链接'], from_csv[0]
assert all(len(r) == 8 for r in from_csv), from_csv
# The formula guard's apostrophe makes Calc keep "=SUM(A1)" as text.
assert [r[0].lstrip("'") for r in from_csv[1:]] == titles, [r[0] for r in from_csv]
from_book = rows('taoke.csv')
assert from_book[0][:4] == ['标题', '价格', '图片', '推广链接'], from_book[0]
assert [r[0] for r in from_book[1:]] == titles, [r[0] for r in from_book[1:]]
assert from_book[1][1] == '12.50', from_book[1]
# Text that a workbook would read as escapes ("_x0041_" as "A") shows as it was written.
assert from_book[4][6] == '上海_x0041__X00e9_', from_book[4]
print('LibreOffice reads the exports')
