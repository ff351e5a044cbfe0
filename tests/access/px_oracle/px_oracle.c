/* The tests' independent Paradox program, linked with pxlib itself: "make"
   writes a small table, "keyed" a table with a primary index and memo blobs
   (its .PX and .MB beside it), "memos" the same without the key, "dump"
   prints every record one line each (a blob as "blob": the library cannot
   open an existing .MB file to read it), "delete" removes one record (file
   and record number joined by ":"), "index" prints a primary index's
   entries, "secondary" writes an empty secondary index file over a name
   field and a long key, "bigkeyed" a keyed table of many blocks. */
#include <paradox.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Records built here and records pxlib hands back belong to the caller:
   freed after use, so a sanitizer build of the oracle reports no leak. */
static void freeValues(pxdoc_t* px, pxval_t** v, int n, int withStrings) {
    for (int i = 0; i < n; ++i) {
        if (withStrings && !v[i]->isnull && (v[i]->type == pxfAlpha || v[i]->type == pxfMemoBLOb))
            px->free(px, v[i]->value.str.val);
        px->free(px, v[i]);
    }
    px->free(px, v);
}

static int make(const char* name) {
    pxdoc_t* px = PX_new();
    pxfield_t* f = px->malloc(px, 4 * sizeof(pxfield_t), "fields");
    const char* names[] = {"Id", "Name", "Amount", "Born"};
    char types[] = {pxfLong, pxfAlpha, pxfNumber, pxfDate};
    int lens[] = {4, 20, 8, 4};
    for (int i = 0; i < 4; ++i) {
        f[i].px_fname = px->malloc(px, strlen(names[i]) + 1, "name");
        strcpy(f[i].px_fname, names[i]);
        f[i].px_ftype = types[i];
        f[i].px_flen = lens[i];
        f[i].px_fdc = 0;
    }
    if (PX_create_file(px, f, 4, name, pxfFileTypNonIndexDB) < 0) return 1;
    const char* people[] = {"Ada", "Bob", "Cyd"};
    for (int r = 0; r < 3; ++r) {
        pxval_t** v = px->malloc(px, 4 * sizeof(pxval_t*), "values");
        for (int i = 0; i < 4; ++i) {
            v[i] = px->malloc(px, sizeof(pxval_t), "value");
            memset(v[i], 0, sizeof(pxval_t));
            v[i]->type = types[i];
        }
        v[0]->value.lval = r + 1;
        v[1]->value.str.val = (char*)people[r];
        v[1]->value.str.len = (int)strlen(people[r]);
        v[2]->value.dval = 10.25 * (r + 1);
        v[3]->value.lval = PX_GregorianToSdn(2000 + r, 2, 29 - r) - 1721425;
        if (PX_insert_record(px, v) < 0) return 1;
        freeValues(px, v, 4, 0);
    }
    PX_close(px);
    PX_delete(px);
    return 0;
}

static pxfield_t* fields(pxdoc_t* px, int n, const char** names, const char* types, const int* lens) {
    pxfield_t* f = px->malloc(px, n * sizeof(pxfield_t), "fields");
    for (int i = 0; i < n; ++i) {
        f[i].px_fname = px->malloc(px, strlen(names[i]) + 1, "name");
        strcpy(f[i].px_fname, names[i]);
        f[i].px_ftype = types[i];
        f[i].px_flen = lens[i];
        f[i].px_fdc = 0;
    }
    return f;
}

/* name is the table without extension. Memos: one held in the record, one
   small enough to share a block, one large enough for blocks of its own, one
   empty. */
static int memos(const char* base, int withKey) {
    char db[1024], px[1024], mb[1024];
    snprintf(db, sizeof db, "%s.DB", base);
    snprintf(px, sizeof px, "%s.PX", base);
    snprintf(mb, sizeof mb, "%s.MB", base);
    const char* names[] = {"Code", "Name", "Notes"};
    char types[] = {pxfLong, pxfAlpha, pxfMemoBLOb};
    int lens[] = {4, 12, 11};
    pxdoc_t* doc = PX_new();
    if (PX_create_file(doc, fields(doc, 3, names, types, lens), 3, db,
                       withKey ? pxfFileTypIndexDB : pxfFileTypNonIndexDB) < 0)
        return 1;
    if (withKey && PX_set_value(doc, "numprimkeys", 1) < 0) return 1;
    if (PX_set_blob_file(doc, mb) < 0) return 1;
    const char* people[] = {"Ada", "Bob", "Cyd", "Dan"};
    static char memo[4][5000];
    int memoLen[] = {1, 300, 5000, 0};
    for (int r = 0; r < 4; ++r) {
        memset(memo[r], 'a' + r, sizeof memo[r]);
        pxval_t** v = doc->malloc(doc, 3 * sizeof(pxval_t*), "values");
        for (int i = 0; i < 3; ++i) {
            v[i] = doc->malloc(doc, sizeof(pxval_t), "value");
            memset(v[i], 0, sizeof(pxval_t));
            v[i]->type = types[i];
        }
        v[0]->value.lval = (r + 1) * 10;
        v[1]->value.str.val = (char*)people[r];
        v[1]->value.str.len = (int)strlen(people[r]);
        v[2]->isnull = memoLen[r] == 0;
        v[2]->value.str.val = memo[r];
        v[2]->value.str.len = memoLen[r];
        if (PX_insert_record(doc, v) < 0) return 1;
        freeValues(doc, v, 3, 0);
    }
    if (!withKey) {
        PX_close(doc);
        PX_delete(doc);
        return 0;
    }
    pxdoc_t* index = PX_new();
    if (PX_create_file(index, fields(index, 1, names, types, lens), 1, px, pxfFileTypPrimIndex) < 0) return 1;
    if (PX_write_primary_index(doc, index) < 0) return 1;
    PX_close(index);
    PX_delete(index);
    PX_close(doc);
    PX_delete(doc);
    return 0;
}

/* Library messages go to standard error, away from the dump. */
static void toStderr(pxdoc_t* p, int type, const char* msg, void* data) {
    (void)p;
    (void)type;
    (void)data;
    fprintf(stderr, "%s\n", msg);
}

static int dump(const char* name) {
    pxdoc_t* px = PX_new2(toStderr, NULL, NULL, NULL);
    if (PX_open_file(px, name) < 0) return 1;
    int n = PX_get_num_records(px), nf = PX_get_num_fields(px);
    for (int r = 0; r < n; ++r) {
        pxval_t** v = PX_retrieve_record(px, r);
        if (!v) return 1;
        for (int i = 0; i < nf; ++i) {
            if (i) printf("|");
            if (v[i]->isnull) { printf("NULL"); continue; }
            switch (v[i]->type) {
            case pxfAlpha: printf("%.*s", v[i]->value.str.len, v[i]->value.str.val); break;
            case pxfNumber: printf("%g", v[i]->value.dval); break;
            case pxfDate: {
                int y, m, d;
                PX_SdnToGregorian(v[i]->value.lval + 1721425, &y, &m, &d);
                printf("%04d%02d%02d", y, m, d);
                break;
            }
            case pxfMemoBLOb: printf("blob"); break;
            default: printf("%ld", v[i]->value.lval);
            }
        }
        printf("\n");
        freeValues(px, v, nf, 1);
    }
    PX_close(px);
    PX_delete(px);
    return 0;
}

static int removeRecord(const char* arg) {
    char name[1024];
    const char* colon = strrchr(arg, ':');
    if (!colon || colon - arg >= (long)sizeof name) return 2;
    memcpy(name, arg, (size_t)(colon - arg));
    name[colon - arg] = 0;
    pxdoc_t* px = PX_new2(toStderr, NULL, NULL, NULL);
    if (PX_open_file(px, name) < 0) return 1;
    if (PX_delete_record(px, atoi(colon + 1)) < 0) return 1;
    PX_close(px);
    PX_delete(px);
    return 0;
}

/* One line per entry: level, the block it points to, the records under it
   and its key read as a long (the tests' keys are long fields). */
static int printIndex(const char* name) {
    pxdoc_t* px = PX_new2(toStderr, NULL, NULL, NULL);
    if (PX_open_file(px, name) < 0) return 1;
    if (PX_read_primary_index(px) < 0) return 1;
    pxpindex_t* entries = px->px_data;
    for (int i = 0; i < px->px_datalen; ++i) {
        long key = 0;
        if (entries[i].data) PX_get_data_long(px, entries[i].data, 4, &key);
        printf("%d:%d:%d:%ld\n", entries[i].level, entries[i].blocknumber, entries[i].numrecords, key);
        /* The entries' keys are the reader's to free: the library's close
           frees only the list. */
        px->free(px, entries[i].data);
        entries[i].data = NULL;
    }
    PX_close(px);
    PX_delete(px);
    return 0;
}

static int secondary(const char* name) {
    const char* names[] = {"Name", "Code", "Hint"};
    char types[] = {pxfAlpha, pxfLong, pxfShort};
    int lens[] = {12, 4, 2};
    pxdoc_t* px = PX_new();
    if (PX_create_file(px, fields(px, 3, names, types, lens), 3, name, pxfFileTypNonIncSecIndex) < 0) return 1;
    PX_close(px);
    PX_delete(px);
    return 0;
}

/* A keyed table of many data blocks: Code 1..n, Name "n<code>", its .PX beside it. */
static int bigKeyed(const char* base) {
    char db[1024], px[1024];
    snprintf(db, sizeof db, "%s.DB", base);
    snprintf(px, sizeof px, "%s.PX", base);
    const char* names[] = {"Code", "Name"};
    char types[] = {pxfLong, pxfAlpha};
    int lens[] = {4, 40};
    pxdoc_t* doc = PX_new();
    if (PX_create_file(doc, fields(doc, 2, names, types, lens), 2, db, pxfFileTypIndexDB) < 0) return 1;
    if (PX_set_value(doc, "numprimkeys", 1) < 0) return 1;
    for (int r = 1; r <= 3000; ++r) {
        char name[16];
        snprintf(name, sizeof name, "n%d", r);
        pxval_t** v = doc->malloc(doc, 2 * sizeof(pxval_t*), "values");
        for (int i = 0; i < 2; ++i) {
            v[i] = doc->malloc(doc, sizeof(pxval_t), "value");
            memset(v[i], 0, sizeof(pxval_t));
            v[i]->type = types[i];
        }
        v[0]->value.lval = r;
        v[1]->value.str.val = name;
        v[1]->value.str.len = (int)strlen(name);
        if (PX_insert_record(doc, v) < 0) return 1;
        freeValues(doc, v, 2, 0);
    }
    pxdoc_t* index = PX_new();
    if (PX_create_file(index, fields(index, 1, names, types, lens), 1, px, pxfFileTypPrimIndex) < 0) return 1;
    if (PX_write_primary_index(doc, index) < 0) return 1;
    PX_close(index);
    PX_delete(index);
    PX_close(doc);
    PX_delete(doc);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    PX_boot();
    int rc = strcmp(argv[1], "make") == 0    ? make(argv[2])
             : strcmp(argv[1], "keyed") == 0 ? memos(argv[2], 1)
             : strcmp(argv[1], "memos") == 0 ? memos(argv[2], 0)
             : strcmp(argv[1], "delete") == 0 ? removeRecord(argv[2])
             : strcmp(argv[1], "bigkeyed") == 0 ? bigKeyed(argv[2])
             : strcmp(argv[1], "index") == 0 ? printIndex(argv[2])
             : strcmp(argv[1], "secondary") == 0 ? secondary(argv[2])
                                             : dump(argv[2]);
    PX_shutdown();
    return rc;
}
