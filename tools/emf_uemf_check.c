/* Record checks of an enhanced metafile by libuemf, a reader made apart from
 * ours: every record's size must pass its size test and its safety test
 * (offsets and counts inside the record). Prints "records N" and exits 0, or
 * names the first failing record on stderr and exits 1. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <uemf.h>
#include <uemf_endian.h>
#include <uemf_safe.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: emf_uemf_check FILE.emf\n");
        return 2;
    }
    FILE* f = fopen(argv[1], "rb");
    if (!f) {
        perror(argv[1]);
        return 2;
    }
    fseek(f, 0, SEEK_END);
    const long length = ftell(f);
    fseek(f, 0, SEEK_SET);
    char* data = malloc(length > 0 ? (size_t)length : 1);
    if (!data || fread(data, 1, (size_t)length, f) != (size_t)length) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    fclose(f);
    const char* limit = data + length;
    long at = 0;
    unsigned records = 0;
    uint32_t type = 0;
    while (at < length) {
        uint32_t size = 0;
        ++records;
        if (length - at < 8 || !U_emf_record_sizeok(data + at, limit, &size, &type, 1)) {
            fprintf(stderr, "record %u: size check failed\n", records);
            return 1;
        }
        if (!U_emf_record_safe(data + at)) {
            fprintf(stderr, "record %u (type %u): safety check failed\n", records, type);
            return 1;
        }
        at += size;
        if (type == U_EMR_EOF)
            break;
    }
    if (type != U_EMR_EOF || at != length) {
        fprintf(stderr, "no end record at the end of the file\n");
        return 1;
    }
    printf("records %u\n", records);
    free(data);
    return 0;
}
