#!/usr/bin/env python3
"""Reads a workbook's first data cell (A2) back with openpyxl, as a workbook reader shows
it ("_xHHHH_" is the character U+HHHH), and checks it against the text given as the
hexadecimal digits of its UTF-8 bytes. Usage: xlsx_cell.py BOOK.xlsx HEX"""
import sys

import openpyxl
from openpyxl.utils.escape import unescape

book = openpyxl.load_workbook(sys.argv[1])
shown = unescape(book.active['A2'].value or '')
expected = bytes.fromhex(sys.argv[2]).decode('utf-8')
if shown != expected:
    sys.exit(f'the cell reads back as {shown!r}, not {expected!r}')
