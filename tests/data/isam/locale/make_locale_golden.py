#!/usr/bin/python3
"""Writes the golden files of the Tarn locale tests.

orders.txt and casing.txt come from the word lists below, ordered and cased
by simple rules of each language written out here (alphabets, letters that
are two characters, accents ignored), not by the engine or ICU: the tests
then check that the engine's collation agrees with these rules.

collator-versions.txt records, for every entry of the engine's locale table
(isam/base/LocaleTable.cpp), the version ICU reports for its collator, read
through ctypes from the system's ICU, so that an ICU upgrade that changes an
order shows up as a failing test.

Run from anywhere: /usr/bin/python3 tests/data/isam/locale/make_locale_golden.py
"""
import ctypes
import ctypes.util
import os
import re
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))


def strip_accents(text, keep=""):
    out = []
    for c in text:
        if c in keep:
            out.append(c)
            continue
        out.append("".join(d for d in unicodedata.normalize("NFD", c) if not unicodedata.combining(d)))
    return "".join(out)


def upper_1252(text):
    """US English casing of Windows-1252 text, one byte for one byte."""
    out = []
    for c in text:
        u = c.upper()
        try:
            ok = len(u) == 1 and len(u.encode("cp1252")) == 1
        except UnicodeEncodeError:
            ok = False
        out.append(u if ok else c)
    return "".join(out)


def alphabet_key(alphabet, tokens=()):
    """Key by the position of each letter in the alphabet; tokens are letters
    written with two characters, read first."""
    order = {letter: i for i, letter in enumerate(alphabet)}

    def key(word):
        result = []
        i = 0
        while i < len(word):
            for token in tokens:
                if word.startswith(token, i):
                    result.append(order[token])
                    i += len(token)
                    break
            else:
                result.append(order.get(word[i], 1000 + ord(word[i])))
                i += 1
        return result

    return key


LATIN = list("abcdefghijklmnopqrstuvwxyz")


def german_phone_book(word):
    w = word.lower()
    for a, b in (("ä", "ae"), ("ö", "oe"), ("ü", "ue"), ("ß", "ss")):
        w = w.replace(a, b)
    return strip_accents(w)


def german(word):
    return strip_accents(word.lower().replace("ß", "ss"))


SPANISH_TRADITIONAL = alphabet_key(LATIN[:3] + ["ch"] + LATIN[3:12] + ["ll"] + LATIN[12:14] + ["ñ"] + LATIN[14:],
                                   ("ch", "ll"))
SPANISH_MODERN = alphabet_key(LATIN[:14] + ["ñ"] + LATIN[14:])
CZECH = alphabet_key(list("abcčdefgh") + ["ch"] + list("ijklmnopqrřsštuvwxyzž"), ("ch",))
SWEDISH = alphabet_key(LATIN + ["å", "ä", "ö"])
TURKISH = alphabet_key(list("abcçdefgğhıijklmnoöprsştuüvyz"))
RUSSIAN = alphabet_key([chr(c) for c in range(0x430, 0x450)])


def turkish_lower(word):
    return word.replace("I", "ı").replace("İ", "i").lower()


# language id, sort id, key function, words
ORDERS = [
    (0x0000, 0, lambda w: upper_1252(w).encode("cp1252"),
     ["apple", "Apple", "APPLE", "Zebra", "zoo", "_under", "[bracket", "éclair", "Eclair", "ÉCLAIR", "ÿes",
      "Über", "über", "abc", "ABD", "a b", "a-b", "10", "9", "Mueller", "Müller"]),
    (0x0407, 1, german_phone_book,
     ["Müller", "Mueller", "Muller", "Mülheim", "Göbel", "Goethe", "Gobel", "Straße", "Strasse", "Strauss",
      "Mahler", "Mäher", "Mader", "Maier", "Äpfel", "Apfel", "Aepfel", "MÜLLER"]),
    (0x0407, 0, german,
     ["Müller", "Mueller", "Muller", "Mülheim", "Göbel", "Goethe", "Gobel", "Straße", "Strasse", "Strauss",
      "Mahler", "Mäher", "Mader", "Maier", "Äpfel", "Apfel", "Aepfel"]),
    (0x040A, 0, lambda w: SPANISH_TRADITIONAL(strip_accents(w.lower(), keep="ñ")),
     ["chico", "cuna", "cama", "dedo", "llama", "luna", "lote", "mano", "ñame", "nube", "ocho", "coche",
      "cinco", "lzar", "Chile", "CHINA", "Llorente", "canción"]),
    (0x0C0A, 0, lambda w: SPANISH_MODERN(strip_accents(w.lower(), keep="ñ")),
     ["chico", "cuna", "cama", "dedo", "llama", "luna", "lote", "mano", "ñame", "nube", "ocho", "coche",
      "cinco", "lzar", "Chile", "CHINA", "Llorente", "canción"]),
    (0x0405, 0, lambda w: CZECH(strip_accents(w.lower(), keep="čřšž")),
     ["chata", "hrad", "ihned", "cesta", "čas", "dům", "hudba", "chléb", "iglú", "řeka", "ruka", "sova",
      "šachy", "zima", "žena", "ábel", "abeceda", "Chrudim", "Cyril"]),
    (0x041D, 0, lambda w: SWEDISH(strip_accents(w.lower(), keep="åäö")),
     ["ål", "äpple", "öga", "zebra", "apa", "ödla", "åka", "ärta", "yxa", "ost", "Ångström", "Öl", "Ost",
      "café"]),
    (0x041F, 0, lambda w: TURKISH(turkish_lower(w)),
     ["ılık", "ilik", "Işık", "İstanbul", "ırmak", "irade", "çam", "cam", "dal", "gül", "öz", "oz", "şu", "su",
      "üç", "uç", "IRMAK", "İLİK", "gaz", "ğa"]),
    (0x0419, 0, lambda w: RUSSIAN(w.lower().replace("ё", "е")),
     ["арбуз", "Борис", "вода", "еда", "ёлка", "елка", "ель", "Ёж", "жук", "игла", "иней", "йод", "щука", "эхо",
      "юла", "яблоко", "Яков", "дом", "Дом", "ДОМ"]),
]

CODE_PAGES = {0x0000: "cp1252", 0x0407: "cp1252", 0x040A: "cp1252", 0x0C0A: "cp1252", 0x0405: "cp1250",
              0x041D: "cp1252", 0x041F: "cp1254", 0x0419: "cp1251", 0x0409: "cp1252", 0x0408: "cp1253"}


def write_orders():
    lines = ["# Expected case-insensitive orders: one line per group of words that",
             "# compare equal, groups from lowest to highest. Made by make_locale_golden.py.",
             ""]
    for language, sort, key, words in ORDERS:
        for w in words:
            w.encode(CODE_PAGES[language])  # every word fits the language's code page
        groups = {}
        for w in words:
            groups.setdefault(tuple(key(w)) if not isinstance(key(w), bytes) else key(w), []).append(w)
        lines.append("language 0x%04X sort %d" % (language, sort))
        for k in sorted(groups):
            lines.append(" = ".join(sorted(groups[k])))
        lines.append("")
    with open(os.path.join(HERE, "orders.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def turkish_upper(text):
    return "".join("İ" if c == "i" else "I" if c == "ı" else c.upper() for c in text)


def case_one_for_one(text, mapping, code_page):
    out = []
    for c in text:
        m = mapping(c)
        try:
            ok = len(m) == 1 and len(m.encode(code_page)) == 1
        except UnicodeEncodeError:
            ok = False
        out.append(m if ok else c)
    return "".join(out)


# language id, "upper" or "lower", text
CASINGS = [
    (0x041F, "upper", "istanbul ılık çiğ şöyle"),
    (0x041F, "lower", "İSTANBUL ILIK ÇİĞ ŞÖYLE"),
    (0x0409, "upper", "istanbul straße ÿ µ"),
    (0x0409, "lower", "ISTANBUL ÀÉÎÕÜ Ÿ"),
    (0x0000, "upper", "istanbul straße ÿ µ šœž"),
    (0x0000, "lower", "ISTANBUL ÀÉÎÕÜ Ÿ ŠŒŽ"),
    (0x0419, "upper", "ёлка и щука"),
    (0x0419, "lower", "ЁЛКА И ЩУКА"),
    (0x0408, "upper", "άλφα σίγμας"),
    (0x0408, "lower", "ΆΛΦΑ ΣΊΓΜΑΣ"),
]


def write_casing():
    lines = ["# language id, upper or lower, text => expected, both in the language's code page",
             "# when the tests read them. Made by make_locale_golden.py.", ""]
    for language, which, text in CASINGS:
        code_page = CODE_PAGES[language]
        if which == "upper":
            mapping = (lambda c: turkish_upper(c)) if language == 0x041F else (lambda c: c.upper())
        else:
            mapping = (lambda c: turkish_lower(c)) if language == 0x041F else (lambda c: c.lower())
        expected = case_one_for_one(text, mapping, code_page)
        lines.append("0x%04X %s %s => %s" % (language, which, text, expected))
    lines.append("")
    with open(os.path.join(HERE, "casing.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def icu():
    name = ctypes.util.find_library("icui18n")
    lib = ctypes.CDLL(name)
    suffix = "_" + name.rsplit(".", 1)[-1]
    return lib, suffix


def write_collator_versions():
    lib, suffix = icu()
    for_tag = getattr(lib, "uloc_forLanguageTag" + suffix)
    open_collator = getattr(lib, "ucol_open" + suffix)
    open_collator.restype = ctypes.c_void_p
    get_version = getattr(lib, "ucol_getVersion" + suffix)
    close = getattr(lib, "ucol_close" + suffix)
    close.argtypes = [ctypes.c_void_p]
    get_version.argtypes = [ctypes.c_void_p, ctypes.c_char_p]

    source = open(os.path.join(ROOT, "isam", "base", "LocaleTable.cpp"), encoding="utf-8").read()
    entries = [(int(i, 16), tag) for i, tag in re.findall(r'\{(0x[0-9A-F]{4}), "([^"]+)", \d+\}', source)]
    rows = []
    for language, tag in sorted(entries):
        sorts = [(0, tag)]
        if language & 0x3FF == 0x07:
            sorts.append((1, tag + "-u-co-phonebk"))
        for sort, full_tag in sorts:
            locale = ctypes.create_string_buffer(157)
            parsed = ctypes.c_int32(0)
            status = ctypes.c_int(0)
            for_tag(full_tag.encode(), locale, 157, ctypes.byref(parsed), ctypes.byref(status))
            status = ctypes.c_int(0)
            collator = open_collator(locale.value, ctypes.byref(status))
            if status.value > 0:
                raise SystemExit("ICU cannot open the collator of " + full_tag)
            version = ctypes.create_string_buffer(4)
            get_version(collator, version)
            close(collator)
            numbers = list(version.raw)
            while len(numbers) > 2 and numbers[-1] == 0:
                numbers.pop()
            rows.append("0x%04X %d %s %s" % (language, sort, full_tag, ".".join(str(n) for n in numbers)))
    lines = ["# language id, sort id, collation tag, ICU collator version.",
             "# Made by make_locale_golden.py; remake after an ICU upgrade once the",
             "# orders have been checked, since index pages depend on them.", ""] + rows + [""]
    with open(os.path.join(HERE, "collator-versions.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    write_orders()
    write_casing()
    write_collator_versions()
