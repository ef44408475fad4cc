#!/bin/sh
# Remakes formulas.xls from formulas.fods with LibreOffice: a workbook whose
# Sheet1 holds formula cells (=10*2.5 and =2+3 in 定价 and 拥有数量, a text
# formula in 备注, =1/0 in 定价) with their results as LibreOffice stores
# them. Run from any folder; needs libreoffice-calc (headless).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/formulas.fods" "$work/Sheet1.fods"
HOME="$work" soffice --headless --convert-to 'xls:MS Excel 97' --outdir "$work" "$work/Sheet1.fods" >/dev/null
cp "$work/Sheet1.xls" "$here/formulas.xls"
