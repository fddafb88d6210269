# A tiny colour font for the DirectWrite back end's test (emoji_colour.sh):
# the family "Segoe UI Emoji" with one COLR/CPAL glyph, U+1F600, a red
# square with a blue one inside.
#   make_colr_font.py OUT.ttf
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.colorLib.builder import buildCOLR, buildCPAL

def square(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0)); pen.lineTo((x0, y1)); pen.lineTo((x1, y1)); pen.lineTo((x1, y0)); pen.closePath()
    return pen.glyph()

def build(path):
    order = [".notdef", "grin", "grin.back", "grin.front"]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x1F600: "grin"})
    empty = TTGlyphPen(None).glyph()
    fb.setupGlyf({".notdef": empty, "grin": square(50, 0, 950, 900), "grin.back": square(50, 0, 950, 900),
                  "grin.front": square(300, 250, 700, 650)})
    fb.setupHorizontalMetrics({g: (1000, 0) for g in order})
    fb.setupHorizontalHeader(ascent=900, descent=-100)
    fb.setupNameTable({"familyName": "Segoe UI Emoji", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=900, sTypoDescender=-100, usWinAscent=900, usWinDescent=100)
    fb.setupPost()
    fb.font["CPAL"] = buildCPAL([[(1.0, 0.0, 0.0, 1.0), (0.0, 0.0, 1.0, 1.0)]])
    fb.font["COLR"] = buildCOLR({"grin": [("grin.back", 0), ("grin.front", 1)]})
    fb.save(path)

build(sys.argv[1])
