#!/usr/bin/env python3
"""Reads the three exports of the export test's three-row table back with real parsers:
xmllint and Python's xml, json and csv modules, after decoding the files as GBK."""
import csv
import io
import json
import subprocess
import sys
import xml.etree.ElementTree as ET

folder = sys.argv[1]
titles = ['Nokia 手机, 正品', '=SUM(A1)', '乗\\\t镕']
prices = ['12.50', 'say "hi"', '-1']

subprocess.run(['xmllint', '--noout', f'{folder}/taoke.xml'], check=True)
# Python's expat reads no multi-byte legacy encodings, so libxml2 re-encodes it first.
utf8 = subprocess.run(['xmllint', '--encode', 'UTF-8', f'{folder}/taoke.xml'],
                      check=True, capture_output=True).stdout
root = ET.fromstring(utf8)
assert root.find('total').text == '3'
items = root.find('items').findall('item')
assert [i.find('title').text for i in items] == titles, [i.find('title').text for i in items]
assert [i.find('price').text for i in items] == prices
assert items[0].find('click').text == 'http://s.click.example/t?e=1&pid=mm_123'
assert items[0].find('location').text == '浙江 杭州'

with open(f'{folder}/taoke.json', 'rb') as f:
    doc = json.loads(f.read().decode('gbk'))
assert doc['rep']['total'] == 3
rows = doc['rep']['items']['item']
assert [r['title'] for r in rows] == titles, [r['title'] for r in rows]
assert [r['price'] for r in rows] == prices
assert rows[2]['click'] == '\x01'
assert rows[0]['nick'] == '小店'

with open(f'{folder}/taoke.csv', 'rb') as f:
    lines = list(csv.reader(io.StringIO(f.read().decode('gbk'), newline='')))
assert len(lines) == 3, lines
# Every line ends in a comma, so each has an empty ninth field.
assert all(len(line) == 9 and line[8] == '' for line in lines), lines
# Cells that would start a formula carry a leading apostrophe.
assert [line[0] for line in lines] == ['Nokia 手机, 正品', "'=SUM(A1)", '乗\\\t镕']
assert [line[1] for line in lines] == ['12.50', 'say "hi"', "'-1"]
print('exports read back')
