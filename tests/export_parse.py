#!/usr/bin/env python3
"""Parses the JSON and XML exports of a table of random bytes: the GBK JSON must decode as
strict GBK (by iconv's CP936, whose euro sign at 0x80 Python's codec lacks) and parse, and hold the same document as the UTF-8 JSON; both XML files must
parse and hold the JSON's texts less the control characters XML cannot carry."""
import json
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

folder = sys.argv[1]


def read(name):
    with open(f'{folder}/{name}', 'rb') as f:
        return f.read()


doc = json.loads(subprocess.run(['iconv', '-f', 'CP936', '-t', 'UTF-8', f'{folder}/taoke.json'],
                                check=True, capture_output=True).stdout)
assert json.loads(read('taoke-utf8.json').decode('utf-8')) == doc
rows = doc['rep']['items']['item']
assert doc['rep']['total'] == len(rows) > 0


def texts(root):
    return [[field.text or '' for field in item] for item in root.find('items')]


expected = [[re.sub('[\x00-\x08\x0b\x0c\x0e-\x1f]', '', v) for v in r.values()] for r in rows]
gbk_xml = subprocess.run(['xmllint', '--encode', 'UTF-8', f'{folder}/taoke.xml'],
                         check=True, capture_output=True).stdout
assert texts(ET.fromstring(gbk_xml)) == expected
assert texts(ET.fromstring(read('taoke-utf8.xml'))) == expected
print(f'{len(rows)} rows of random bytes parse alike')
