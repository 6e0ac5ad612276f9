#!/bin/sh
# Runs a Qt Test program under Wine. Its console output is lost there, so it writes its log
# to a file, printed after it: a failure then says which check failed and why.
#   wine_qtest.sh WINE PROGRAM.exe
log=$(basename "$2" .exe).log
rm -f "$log"
"$1" "$2" -o "$log,txt"
status=$?
cat "$log" 2>/dev/null || echo "wine_qtest: $2 wrote no log (exit status $status)"
exit $status
