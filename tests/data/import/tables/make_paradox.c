/* Writes the Paradox fixtures people.db and people.mb with pxlib and reads
 * them back with pxlib into people.db.pxlib.json, the oracle of the Paradox
 * reader's tests. pxlib 0.6.8 aborts when it opens a blob file for reading
 * (its blob header read overruns the stack on 64-bit builds), so memo and
 * blob values are written out as the program stored them, with the length
 * their record reference gives. Build and run from this folder:
 *   cc -O0 -o /tmp/make_paradox make_paradox.c -lpx && /tmp/make_paradox .
 * Fields: every type the reader decodes; records: values, a negative short,
 * a memo short enough to stay in the record and one in the blob file, a
 * large binary blob, midnight, and a record of empty fields. */
#include <paradox.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Must equal the number of entries below. With a larger value the extra entries would be zero, and
   Write() would pass a null name to strdup. */
#define FIELDS 12

/* Order and lengths fix the record layout, 93 bytes in all. Write() repeats these lengths as
   literal steps of its pointer, so a change here needs the same change in all three of its
   branches. */
static pxfield_t fields[FIELDS] = {
    {"NAME", pxfAlpha, 20, 0},     {"SHORTV", pxfShort, 2, 0}, {"LONGV", pxfLong, 4, 0},
    {"NUM", pxfNumber, 8, 0},      {"MONEY", pxfCurrency, 8, 0}, {"BORN", pxfDate, 4, 0},
    {"OK", pxfLogical, 1, 0},      {"AT", pxfTime, 4, 0},      {"STAMP", pxfTimestamp, 8, 0},
    {"NOTES", pxfMemoBLOb, 20, 0}, {"PIC", pxfBLOb, 10, 0},    {"ID", pxfAutoInc, 4, 0},
};

/* One byte longer than the 500 letters main() writes; static storage keeps the last one zero. */
static char memo[501];
static char picture[5000];

/* Turns a calendar date into the day number stored in the table. The date branch of Read() adds
   the same constant back, so the two must change together. */
static long Day(int year, int month, int day) { return PX_GregorianToSdn(year, month, day) - 1721425; }

/* Ends the program with status 1 and does not return, so callers go on without an else. */
static void Fail(const char* what)
{
    fprintf(stderr, "make_paradox: %s\n", what);
    exit(1);
}

/* Builds each record in one buffer, with p stepping over the fields in the order of the table
   above. Each step must equal the field's length, or every later field lands at the wrong offset. */
static void Write(const char* dir)
{
    char path[4096], blobPath[4096];
    snprintf(path, sizeof path, "%s/people.db", dir);
    snprintf(blobPath, sizeof blobPath, "%s/people.mb", dir);
    /* Clears the results of an earlier run. The return value is ignored because on a first run
       there is nothing to remove. */
    remove(path);
    remove(blobPath);
    pxdoc_t* doc = PX_new();
    /* The library is handed heap memory, with each name duplicated, instead of the static array
       and its string literals. Of the buffers allocated here, Write() itself frees only the
       record. */
    pxfield_t* copy = malloc(sizeof fields);
    for (int i = 0; i < FIELDS; ++i) {
        copy[i] = fields[i];
        copy[i].px_fname = strdup(fields[i].px_fname);
    }
    if (PX_create_file(doc, copy, FIELDS, path, pxfFileTypNonIndexDB) < 0)
        Fail("cannot create the table");
    PX_set_tablename(doc, "people");
    /* Set before any record is built, since the long memo and the picture do not fit into their
       fields and go to this file. */
    if (PX_set_blob_file(doc, blobPath) < 0)
        Fail("cannot create the blob file");
    const int size = PX_get_recordsize(doc);
    char* record = calloc(1, (size_t)size);

    for (int r = 0; r < 3; ++r) {
        /* Needed on every pass: a field that is not written must stay all zero bytes, which Read()
           takes as blank. Without it the third record would keep the values of the second. */
        memset(record, 0, (size_t)size);
        char* p = record;
        if (r == 0) {
            PX_put_data_alpha(doc, p, 20, "Smith");
            p += 20;
            PX_put_data_short(doc, p, 2, -2);
            p += 2;
            PX_put_data_long(doc, p, 4, 100000);
            p += 4;
            PX_put_data_double(doc, p, 8, 2.5);
            p += 8;
            PX_put_data_double(doc, p, 8, 12.34);
            p += 8;
            PX_put_data_long(doc, p, 4, (int)Day(1999, 12, 31));
            p += 4;
            PX_put_data_byte(doc, p, 1, 1);
            p += 1;
            /* Times are milliseconds since midnight: 13:45:30 is 49530 seconds, stored as
               49530000. */
            PX_put_data_long(doc, p, 4, ((13 * 60 + 45) * 60 + 30) * 1000);
            p += 4;
            /* A timestamp is the day number times the milliseconds of a day, plus the time of day;
               05:06:07 adds 18367000. The sum is far beyond 32 bits, hence the double. */
            PX_put_data_double(doc, p, 8, (double)Day(2021, 3, 4) * 86400000.0 + ((5 * 60 + 6) * 60 + 7) * 1000.0);
            p += 8;
            /* The last 10 bytes of a blob field are its reference, which leaves 10 of these 20 for
               the text itself. Five characters fit there, while the 500 of the next record do not. */
            PX_put_data_blob(doc, p, 20, "short", 5);
            p += 20;
            /* This field has room for the reference alone, so the data goes to the blob file. */
            PX_put_data_blob(doc, p, 10, picture, 5000);
            p += 10;
            PX_put_data_long(doc, p, 4, 1);
        } else if (r == 1) {
            PX_put_data_alpha(doc, p, 20, "  Jones  ");
            p += 20;
            PX_put_data_short(doc, p, 2, 2);
            p += 2;
            PX_put_data_long(doc, p, 4, -7);
            p += 4;
            PX_put_data_double(doc, p, 8, -0.125);
            p += 8;
            PX_put_data_double(doc, p, 8, -1000000.5);
            p += 8;
            PX_put_data_long(doc, p, 4, (int)Day(1900, 1, 1));
            p += 4;
            PX_put_data_byte(doc, p, 1, 0);
            p += 1;
            /* Midnight is a value, not a blank. Paradox stores integers with the sign bit flipped,
               so a written 0 is not all zero bytes and Read() can tell the two apart. */
            PX_put_data_long(doc, p, 4, 0);
            p += 4;
            PX_put_data_double(doc, p, 8, (double)Day(1970, 1, 1) * 86400000.0);
            p += 8;
            PX_put_data_blob(doc, p, 20, memo, 500);
            p += 20;
            /* PIC is stepped over without being written, so it stays zero and comes out as null. */
            p += 10;
            PX_put_data_long(doc, p, 4, 2);
        } else {
            /* Every field empty but the key. */
            p += 20 + 2 + 4 + 8 + 8 + 4 + 1 + 4 + 8 + 20 + 10;
            /* The skipped lengths add up to 89, which puts the key in bytes 89 to 92, the last
               four of the record. */
            PX_put_data_long(doc, p, 4, 3);
        }
        if (PX_put_record(doc, record) < 0)
            Fail("cannot write a record");
    }
    PX_close(doc);
    PX_delete(doc);
    free(record);
}

static void PrintText(FILE* out, const char* text, int length)
{
    fputc('"', out);
    for (int i = 0; i < length; ++i) {
        /* Where char is signed, a byte such as 0xE9 would otherwise turn negative, compare as
           below 0x20 and print as ffffffe9 instead of 00e9. */
        const unsigned char c = (unsigned char)text[i];
        if (c == '"' || c == '\\')
            fprintf(out, "\\%c", c);
        else if (c < 0x20 || c > 0x7E)
            fprintf(out, "\\u%04x", c);
        else
            fputc(c, out);
    }
    fputc('"', out);
}

/* Opens the finished table and writes one JSON array per record, with the field list before them.
   Blob contents come from the program's own buffers, so it must run in the same process as
   Write(), with memo and picture unchanged. */
static void Read(const char* dir)
{
    char path[4096], jsonPath[4096];
    snprintf(path, sizeof path, "%s/people.db", dir);
    snprintf(jsonPath, sizeof jsonPath, "%s/people.db.pxlib.json", dir);
    pxdoc_t* doc = PX_new();
    if (PX_open_file(doc, path) < 0)
        Fail("cannot open the table");
    FILE* out = fopen(jsonPath, "w");
    const int count = PX_get_num_fields(doc);
    pxfield_t* f = PX_get_fields(doc);
    fprintf(out, "{\"fields\": [");
    /* The separator goes before every entry but the first, as JSON allows no trailing comma. The
       rows and their values follow the same pattern. */
    for (int i = 0; i < count; ++i)
        fprintf(out, "%s[\"%s\", %d, %d]", i ? ", " : "", f[i].px_fname, (unsigned char)f[i].px_ftype, f[i].px_flen);
    fprintf(out, "],\n \"rows\": [\n");
    char* record = malloc((size_t)PX_get_recordsize(doc));
    const int records = PX_get_num_records(doc);
    for (int r = 0; r < records; ++r) {
        if (!PX_get_record(doc, r, record))
            Fail("cannot read a record");
        fprintf(out, "  %s[", r ? "," : "");
        char* p = record;
        for (int i = 0; i < count; ++i) {
            const int len = f[i].px_flen;
            if (i)
                fprintf(out, ", ");
            /* A field of zero bytes is blank, whatever its type. */
            int blank = 1;
            for (int k = 0; k < len; ++k)
                blank = blank && p[k] == 0;
            if (blank) {
                fprintf(out, "null");
                /* The continue skips the step at the end of the loop, so the pointer has to move
                   here as well, or all later fields would be read from the wrong place. */
                p += len;
                continue;
            }
            switch ((unsigned char)f[i].px_ftype) {
            case pxfAlpha: {
                char* value = NULL;
                /* The getters return a positive number when there is a value; anything else is
                   written as null. This one allocates the string, which is freed here after
                   printing. */
                if (PX_get_data_alpha(doc, p, len, &value) > 0) {
                    PrintText(out, value, (int)strlen(value));
                    free(value);
                } else {
                    fprintf(out, "null");
                }
                break;
            }
            case pxfShort: {
                short value;
                if (PX_get_data_short(doc, p, len, &value) > 0)
                    fprintf(out, "%d", value);
                else
                    fprintf(out, "null");
                break;
            }
            case pxfLong:
            case pxfAutoInc:
            /* Times share the integer branch and are printed as raw milliseconds, so 13:45:30
               appears as 49530000. */
            case pxfTime: {
                long value;
                if (PX_get_data_long(doc, p, len, &value) > 0)
                    fprintf(out, "%ld", value);
                else
                    fprintf(out, "null");
                break;
            }
            case pxfDate: {
                long value;
                if (PX_get_data_long(doc, p, len, &value) > 0) {
                    int y, m, d;
                    PX_SdnToGregorian(value + 1721425, &y, &m, &d);
                    fprintf(out, "\"%04d-%02d-%02d\"", y, m, d);
                } else {
                    fprintf(out, "null");
                }
                break;
            }
            case pxfNumber:
            case pxfCurrency:
            case pxfTimestamp: {
                double value;
                /* Seventeen significant digits are enough to restore any double exactly.
                   Timestamps are printed as their raw millisecond count, not as a date. */
                if (PX_get_data_double(doc, p, len, &value) > 0)
                    fprintf(out, "%.17g", value);
                else
                    fprintf(out, "null");
                break;
            }
            case pxfLogical: {
                char value;
                if (PX_get_data_byte(doc, p, len, &value) > 0)
                    fprintf(out, "%s", value ? "true" : "false");
                else
                    fprintf(out, "null");
                break;
            }
            case pxfMemoBLOb:
            case pxfBLOb: {
                /* The reference fills the last 10 bytes of the field, and its bytes 4 to 7 hold
                   the length, lowest byte first. For the long memo they begin F4 01, which is 244
                   + 256 = 500. */
                const unsigned char* ref = (const unsigned char*)p + len - 10;
                const int size = ref[4] | (ref[5] << 8) | (ref[6] << 16) | (ref[7] << 24);
                /* Picks the buffer by record number and field type, so it has to mirror what
                   Write() put into each record. A new blob value there needs a case here. */
                const char* stored = r == 0 ? (f[i].px_ftype == pxfMemoBLOb ? "short" : picture)
                                            : r == 1 && f[i].px_ftype == pxfMemoBLOb ? memo : NULL;
                if (size <= 0 || !stored) {
                    fprintf(out, "null");
                } else if (f[i].px_ftype == pxfMemoBLOb) {
                    PrintText(out, stored, size);
                } else {
                    fputc('"', out);
                    /* Two hex digits per byte, so the 5000 bytes of the picture become 10000
                       characters. */
                    for (int k = 0; k < size; ++k)
                        fprintf(out, "%02x", (unsigned char)stored[k]);
                    fputc('"', out);
                }
                break;
            }
            default: fprintf(out, "null");
            }
            p += len;
        }
        fprintf(out, "]\n");
    }
    fprintf(out, " ]}\n");
    fclose(out);
    PX_close(doc);
    PX_delete(doc);
    free(record);
}

int main(int argc, char** argv)
{
    const char* dir = argc > 1 ? argv[1] : ".";
    /* The letters a to z repeat, so a shifted or cut memo shows in a comparison. */
    for (int i = 0; i < 500; ++i)
        memo[i] = (char)('a' + i % 26);
    /* The values run from 0 to 250 and repeat after 251 bytes, so the blob contains zero bytes and
       its length cannot be found by looking for a terminator. */
    for (int i = 0; i < 5000; ++i)
        picture[i] = (char)(i * 7 % 251);
    /* The library is started before its first use and shut down after the last. Write() must close
       the table before Read() opens it, and both need the two buffers filled above. */
    PX_boot();
    Write(dir);
    Read(dir);
    PX_shutdown();
    return 0;
}
