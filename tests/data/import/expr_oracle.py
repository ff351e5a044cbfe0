#!/usr/bin/python3
"""Expected values for the import expression tests, computed with Python's
math, datetime and round alone. Each line is a key, a tab and repr(value).
Keys are expression texts, or "PDT|text|pattern|datesep|timesep" for the
date-time text reader, whose value is days since 1899-12-30 with the time
as the fraction. Two-digit years use the window of 50 years before today."""
import datetime
import math

EPOCH = datetime.datetime(1899, 12, 30)
YEAR = datetime.date.today().year


def days(year, month, day, hour=0, minute=0, second=0):
    delta = datetime.datetime(year, month, day, hour, minute, second) - EPOCH
    return delta.days + delta.seconds / 86400


def windowed(two_digits):
    year = two_digits + ((YEAR - 50) // 100) * 100
    if year < YEAR - 50:
        year += 100
    return year


def power(base, exponent):
    # Integral exponents are exact powers; others go through exp and ln.
    if exponent == 0:
        return 1.0
    if base == 0 and exponent > 0:
        return 0.0
    if float(exponent).is_integer():
        return math.pow(base, exponent)
    return math.exp(exponent * math.log(base))


expressions = {
    "EXP(1)": math.exp(1),
    "EXP(0)": math.exp(0),
    "EXP(-2.5)": math.exp(-2.5),
    "EXP(10)": math.exp(10),
    "LN(2)": math.log(2),
    "LN(10)": math.log(10),
    "LN(0.5)": math.log(0.5),
    "LOG(1000)": math.log(1000) / math.log(10),
    "LOG(2)": math.log(2) / math.log(10),
    "LOG(0.01)": math.log(0.01) / math.log(10),
    "POWER(2, 10)": power(2, 10),
    "POWER(2, 0.5)": power(2, 0.5),
    "POWER(2, -2)": power(2, -2),
    "POWER(1.1, 5)": power(1.1, 5),
    "POWER(0, 3)": power(0, 3),
    "POWER(-2, 3)": power(-2, 3),
    "POWER(5, 0)": power(5, 0),
    "POWER(10, 2.5)": power(10, 2.5),
    "2^0.5": power(2, 0.5),
    "SQRT(2)": math.sqrt(2),
    "SQRT(16)": math.sqrt(16),
    "SQRT(0.25)": math.sqrt(0.25),
    "SQRT1(2)": math.exp(0.5 * math.log(2)),
    "ROUND(2.5)": round(2.5),
    "ROUND(3.5)": round(3.5),
    "ROUND(-2.5)": round(-2.5),
    "ROUND(0.5)": round(0.5),
    "ROUND(1.4999)": round(1.4999),
    "ROUND(-1.5)": round(-1.5),
    "ROUND(7.6)": round(7.6),
    "FRAC(3.75)": math.modf(3.75)[0],
    "FRAC(-3.75)": math.modf(-3.75)[0],
    "FRAC(5)": math.modf(5)[0],
    "FRAC(0.1)": math.modf(0.1)[0],
    "INT(3.75)": float(math.trunc(3.75)),
    "INT(-3.75)": float(math.trunc(-3.75)),
    "INT(0.5)": float(math.trunc(0.5)),
}

dates = [
    ("1/2/2020", "DD/MM/YYYY", "/", ":", days(2020, 2, 1)),
    ("5 MAR 2020 4:30 PM", "D MMM YYYY H:NN", " ", ":", days(2020, 3, 5, 16, 30)),
    ("1.1.30", "D.M.YY", ".", ":", days(windowed(30), 1, 1)),
    ("1.1.80", "D.M.YY", ".", ":", days(windowed(80), 1, 1)),
    ("31.12.03", "DD.MM.YY", ".", ":", days(windowed(3), 12, 31)),
    ("31.12.2003", "DD.MM.YY", ".", ":", days(2003, 12, 31)),
    ("31.12.2003 10:15", "DD.MM.YY HH:NN", ".", ":", days(2003, 12, 31, 10, 15)),
    ("31122003", "DDMMYY", ".", ":", days(2003, 12, 31)),
    ("31.12.2003", "dd.mm.yyyy", ".", ":", days(2003, 12, 31)),
    ("2003-12-31", "YYYY-MM-DD", "-", ":", days(2003, 12, 31)),
    ("5 March 2020", "D MMMMM YYYY", " ", ":", days(2020, 3, 5)),
    ("5 DECEMBER 2020", "D MMMMMMMM YYYY", " ", ":", days(2020, 12, 5)),
    ("12:00 PM", "HH:NN", ".", ":", days(1899, 12, 30, 12, 0)),
    ("12:00 AM", "HH:NN", ".", ":", days(1899, 12, 30, 12, 0)),
    ("1:05 PM", "H:NN", ".", ":", days(1899, 12, 30, 13, 5)),
    ("10:15:30", "HH:NN:SS", ".", ":", days(1899, 12, 30, 10, 15, 30)),
    ("10.15", "HH.NN", ".", ".", days(1899, 12, 30, 10, 15)),
    ("", "DD.MM.YYYY", ".", ":", 0.0),
    ("abc", "XYZ", ".", ":", 0.0),
    ("32.12.2003", "DD.MM.YYYY", ".", ":", 0.0),
    ("31.13.2003", "DD.MM.YYYY", ".", ":", 0.0),
    ("31.12.2003 25:00", "DD.MM.YYYY HH:NN", ".", ":", days(2003, 12, 31)),
]

for key, value in expressions.items():
    print(f"{key}\t{value!r}")
for text, pattern, date_sep, time_sep, value in dates:
    print(f"PDT|{text}|{pattern}|{date_sep}|{time_sep}\t{value!r}")
