#!/usr/bin/python3
"""Writes text/format_table.h, the table behind text::IsFormatControl.

A format control is a code point that a terminal shows as nothing, or as something other than
what it is, so that text from outside holding it can pass for other text: a folder named
"2026-12-01" followed by a tag character looks exactly like the folder "2026-12-01". The
sanitiser drops them and the canvas never draws them. They are:

- general category Cf (format): the bidi marks, embeddings, overrides and isolates, the
  zero-width characters, the soft hyphen, the byte order mark, the tag characters
  U+E0001 and U+E0020-E007F, the Mongolian vowel separator U+180E, the deprecated format
  characters U+206A-206F, the interlinear annotation characters U+FFF9-FFFB, and the rest;
- general categories Zl and Zp: U+2028 LINE SEPARATOR and U+2029 PARAGRAPH SEPARATOR, which
  a terminal does not break a line on;
- Variation_Selector: U+180B-180D and U+180F, U+FE00-FE0F and U+E0100-E01EF. They change
  nothing a terminal cell shows, and a run of them after one character can carry any text;
- Other_Default_Ignorable_Code_Point: the combining grapheme joiner U+034F, the Hangul fillers
  U+115F, U+1160, U+3164 and U+FFA0 (drawn as blanks), the Khmer inherent vowels
  U+17B4-17B5, and the code points Unicode reserves as default-ignorable: U+2065,
  U+FFF0-FFF8 and the unassigned rest of U+E0000-E0FFF.

That covers every Default_Ignorable_Code_Point, which Unicode derives as Cf + Variation_Selector
+ Other_Default_Ignorable_Code_Point - White_Space - U+FFF9-FFFB - the Egyptian hieroglyph
format controls - Prepended_Concatenation_Mark (U+0600-0605 and the like). Those last
subtractions are Cf characters that are meant to be seen, but only laid out over the
characters that follow them, which a terminal's cell grid cannot do: terminals draw them as
nothing or as a stray glyph, so they stay format controls here. Combining marks (U+0301) are
not format controls: they are seen, on the character before them. The zero width joiner U+200D
is Cf, so an emoji sequence shows as its separate emoji.

Python's unicodedata gives the general categories but not the two properties from PropList.txt,
Variation_Selector and Other_Default_Ignorable_Code_Point; they are copied below, and checked
against the names and categories that unicodedata knows, so that a newer Unicode that assigns
one of the reserved code points stops this script instead of passing unnoticed.

Run with Debian's python3 and check in what it writes; the build does not run it:
    text/gen_format_table.py              writes format_table.h beside this script
    text/gen_format_table.py --check FILE exits 1 when FILE differs from what it would write
"""

import os
import sys
import unicodedata

# PropList.txt: Variation_Selector.
VARIATION_SELECTORS = [(0x180B, 0x180D), (0x180F, 0x180F), (0xFE00, 0xFE0F), (0xE0100, 0xE01EF)]

# PropList.txt: Other_Default_Ignorable_Code_Point, with each range's general category.
OTHER_DEFAULT_IGNORABLE = [
    (0x034F, 0x034F, "Mn"),  # COMBINING GRAPHEME JOINER
    (0x115F, 0x1160, "Lo"),  # HANGUL CHOSEONG FILLER, HANGUL JUNGSEONG FILLER
    (0x17B4, 0x17B5, "Mn"),  # KHMER VOWEL INHERENT AQ, KHMER VOWEL INHERENT AA
    (0x2065, 0x2065, "Cn"),
    (0x3164, 0x3164, "Lo"),  # HANGUL FILLER
    (0xFFA0, 0xFFA0, "Lo"),  # HALFWIDTH HANGUL FILLER
    (0xFFF0, 0xFFF8, "Cn"),
    (0xE0000, 0xE0000, "Cn"),
    (0xE0002, 0xE001F, "Cn"),
    (0xE0080, 0xE00FF, "Cn"),
    (0xE01F0, 0xE0FFF, "Cn"),
]

CATEGORIES = {"Cf", "Zl", "Zp"}


def fail(message):
    sys.exit(f"gen_format_table.py: {message}")


def format_controls():
    points = {cp for cp in range(0x110000) if unicodedata.category(chr(cp)) in CATEGORIES}
    for first, last in VARIATION_SELECTORS:
        for cp in range(first, last + 1):
            name = unicodedata.name(chr(cp), "")
            if name and "VARIATION SELECTOR" not in name:
                fail(f"U+{cp:04X} ({name}) is no variation selector")
            points.add(cp)
    for first, last, category in OTHER_DEFAULT_IGNORABLE:
        for cp in range(first, last + 1):
            if unicodedata.category(chr(cp)) != category:
                fail(f"U+{cp:04X} is {unicodedata.category(chr(cp))}, not {category}: "
                     "check Other_Default_Ignorable_Code_Point in this Unicode's PropList.txt")
            points.add(cp)
    return points


def ranges(points):
    merged = []
    for cp in sorted(points):
        if merged and merged[-1][1] + 1 == cp:
            merged[-1][1] = cp
        else:
            merged.append([cp, cp])
    return merged


def name(cp):
    return unicodedata.name(chr(cp), f"reserved U+{cp:04X}")


def entry(first, last):
    code = f"    {{0x{first:04X}, 0x{last:04X}}},"
    code += " " * (24 - len(code))
    if first == last:
        return f"{code}// {name(first)}"
    line = f"{code}// {name(first)}..{name(last)}"
    if len(line) <= 100:
        return line
    return f"{code}// {name(first)} and {last - first} more"


def header(points):
    lines = [
        f"// Generated by text/gen_format_table.py from Unicode {unicodedata.unidata_version}; "
        "do not edit.",
        "#ifndef TEXT_FORMAT_TABLE_H_",
        "#define TEXT_FORMAT_TABLE_H_",
        "",
        "namespace text {",
        "",
        "// Code points first to last, both included.",
        "struct CodeRange {",
        "  char32_t first;",
        "  char32_t last;",
        "};",
        "",
        f"// The {len(points)} format controls, in ranges sorted by their first code point, none "
        "overlapping",
        "// or touching another.",
        "// clang-format off",
        "inline constexpr CodeRange kFormatControls[] = {",
    ]
    lines += [entry(first, last) for first, last in ranges(points)]
    lines += [
        "};",
        "// clang-format on",
        "",
        "}  // namespace text",
        "",
        "#endif  // TEXT_FORMAT_TABLE_H_",
    ]
    return "\n".join(lines) + "\n"


def main(args):
    text = header(format_controls())
    if len(args) == 2 and args[0] == "--check":
        with open(args[1], encoding="utf-8") as f:
            if f.read() != text:
                fail(f"{args[1]} is not what this script writes from Unicode "
                     f"{unicodedata.unidata_version}: run it again and check in the result")
        return
    if args:
        fail("usage: gen_format_table.py [--check FILE]")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "format_table.h")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main(sys.argv[1:])
