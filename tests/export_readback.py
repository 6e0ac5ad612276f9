#!/usr/bin/env python3
"""Reads the seven exports of the export test's table back with their consumers, straight
from the bytes: xmllint and Python's xml, json and csv modules for the GBK files (after
decoding them), Python alone for the UTF-8 files, openpyxl for the workbook. Each UTF-8
form must hold the same rows as its GBK form."""
import csv
import io
import json
import re
import subprocess
import sys
import urllib.parse
import xml.etree.ElementTree as ET

import openpyxl
from openpyxl.utils.escape import unescape

folder = sys.argv[1]
KEYS = ['title', 'price', 'pic_url', 'click', 'nick', 'credit', 'location', 'shop_click']
CAPTIONS = ['标题', '价格', '图片', '推广链接', '卖家', '信用', '所在地', '店铺链接']
titles = ['Nokia 手机, 正品', '=SUM(A1)', '乗\\\t镕', '坏\ufffd"字']
prices = ['12.50', 'say "hi"', '-1', '\ufffd衣\\']


def read(name):
    with open(f'{folder}/{name}', 'rb') as f:
        return f.read()


def xml_rows(root):
    assert root.tag == 'rep'
    items = root.find('items').findall('item')
    assert root.find('total').text == str(len(items))
    return [{k: i.find(k).text or '' for k in KEYS} for i in items]


# GBK XML: libxml2 checks it and re-encodes it, as Python's expat reads no multi-byte
# legacy encodings.
subprocess.run(['xmllint', '--noout', f'{folder}/taoke.xml'], check=True)
utf8 = subprocess.run(['xmllint', '--encode', 'UTF-8', f'{folder}/taoke.xml'],
                      check=True, capture_output=True).stdout
gbk_xml = xml_rows(ET.fromstring(utf8))
assert [r['title'] for r in gbk_xml] == titles, [r['title'] for r in gbk_xml]
assert [r['price'] for r in gbk_xml] == prices
assert gbk_xml[0]['click'] == 'http://s.click.example/t?e=1&pid=mm_123'
assert gbk_xml[0]['location'] == '浙江 杭州'

# GBK JSON: whole GBK characters only (strict decoding), then valid JSON.
doc = json.loads(read('taoke.json').decode('gbk'))
assert doc['rep']['total'] == 4
gbk_json = doc['rep']['items']['item']
assert [r['title'] for r in gbk_json] == titles, [r['title'] for r in gbk_json]
assert [r['price'] for r in gbk_json] == prices
assert gbk_json[2]['click'] == '\x01'
assert gbk_json[0]['nick'] == '小店'
assert gbk_json[3]['credit'] == '\ufffd'

# GBK CSV: the cells as they stand, so the stray bytes need the decoder's replacement.
gbk_csv = list(csv.reader(io.StringIO(read('taoke.csv').decode('gbk', 'replace'), newline='')))
assert len(gbk_csv) == 4, gbk_csv
# Every line ends in a comma, so each has an empty ninth field.
assert all(len(line) == 9 and line[8] == '' for line in gbk_csv), gbk_csv
# Cells that would start a formula carry a leading apostrophe.
assert [line[0] for line in gbk_csv] == ['Nokia 手机, 正品', "'=SUM(A1)"] + titles[2:]
assert [line[1] for line in gbk_csv] == ['12.50', 'say "hi"', "'-1", prices[3]]

# UTF-8 CSV: a byte-order mark, the captions, then the GBK CSV's lines without the empty
# field the last comma made.
data = read('taoke-utf8.csv')
assert data.startswith(b'\xef\xbb\xbf')
utf8_csv = list(csv.reader(io.StringIO(data.decode('utf-8-sig'), newline='')))
assert utf8_csv == [CAPTIONS] + [line[:8] for line in gbk_csv], utf8_csv
assert data.count(b'\r\n') == 5
assert b',\r\n' not in data

# UTF-8 JSON: no byte-order mark, the GBK JSON's document.
data = read('taoke-utf8.json')
assert not data.startswith(b'\xef\xbb\xbf')
assert json.loads(data.decode('utf-8')) == doc

# UTF-8 XML: read by expat itself; no character references are needed.
data = read('taoke-utf8.xml')
assert data.startswith(b'<?xml version="1.0" encoding="UTF-8"?>'), data[:60]
assert b'&#' not in data
assert xml_rows(ET.fromstring(data)) == gbk_xml

# The workbook: one sheet named 商品, a frozen header row of the captions with a filter on
# every column over all the rows, then the XML's rows (it is XML inside too).
book = openpyxl.load_workbook(io.BytesIO(read('taoke.xlsx')))
assert len(book.worksheets) == 1
sheet = book.active
assert sheet.title == '商品', sheet.title
assert sheet.freeze_panes == 'A2', sheet.freeze_panes
assert sheet.auto_filter.ref == f'A1:H{1 + len(gbk_xml)}', sheet.auto_filter.ref
assert [c.value for c in sheet[1]] == CAPTIONS
assert all(c.font.b for c in sheet[1])
assert sheet.max_row == 1 + len(gbk_xml), sheet.max_row
assert sheet.max_column == len(KEYS)
numbers = 0
links = 0
for row, expected in zip(sheet.iter_rows(min_row=2), gbk_xml):
    for cell, key in zip(row, KEYS):
        text = expected[key]
        if key == 'price' and re.fullmatch(r'[0-9]+(\.[0-9]{1,2})?', text):
            assert cell.data_type == 'n' and cell.value == float(text), (cell.value, text)
            assert cell.number_format == '0.00', cell.number_format
            numbers += 1
            continue
        if key == 'credit' and re.fullmatch(r'[0-9]+', text):
            # A credit is a whole number, summed and filtered as one.
            assert cell.data_type == 'n' and cell.value == int(text), (cell.value, text)
            numbers += 1
            continue
        assert cell.data_type in ('s', 'n'), (key, cell.data_type)
        # The text as a workbook reader shows it: "_xHHHH_" is the character U+HHHH.
        assert unescape(cell.value or '') == text, (key, cell.value, text)
        assert isinstance(cell.value, str) or cell.value is None, (key, cell.value)
        if key in ('pic_url', 'click', 'shop_click') and text.startswith('http'):
            assert cell.hyperlink is not None, (key, text)
            assert urllib.parse.unquote(cell.hyperlink.target) == text, cell.hyperlink.target
            links += 1
        else:
            assert cell.hyperlink is None, (key, text)
assert numbers == 2 and links == 5, (numbers, links)
widths = [sheet.column_dimensions[chr(ord('A') + i)].width for i in range(len(KEYS))]
assert all(6 <= w <= 62 for w in widths), widths
assert widths[0] > widths[1] and widths[3] > widths[5], widths
print('exports read back')
