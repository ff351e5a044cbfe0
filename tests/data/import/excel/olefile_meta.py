#!/usr/bin/python3
# The independent reading of the compound-document fixtures: olefile's
# storage tree (paths with stream sizes) and document properties, one JSON
# file per fixture (<name>.olefile.json). Dates are UTC; the edit time is in
# seconds.
import json
import os
import sys

import olefile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = ['workbook.xls', 'vba.xls', 'office95.xls', 'office97.xls']


def text(value):
    return value.decode('cp1252') if isinstance(value, bytes) else value


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else HERE
    for name in FIXTURES:
        with olefile.OleFileIO(os.path.join(folder, name)) as ole:
            tree = [['/'.join(p), ole.get_size('/'.join(p)) if ole.get_type('/'.join(p)) == olefile.STGTY_STREAM
                     else -1] for p in ole.listdir(streams=True, storages=True)]
            meta = ole.get_metadata()
            props = {}
            for field in ('title', 'subject', 'author', 'keywords', 'comments', 'template', 'last_saved_by',
                          'revision_number', 'creating_application', 'category', 'manager', 'company'):
                value = getattr(meta, field)
                if value is not None:
                    props[field] = text(value)
            for field in ('create_time', 'last_saved_time', 'last_printed'):
                value = getattr(meta, field)
                if value is not None:
                    props[field] = value.strftime('%Y-%m-%d %H:%M:%S')
            for field in ('total_edit_time', 'num_pages', 'num_words', 'num_chars'):
                value = getattr(meta, field)
                if value is not None:
                    props[field] = value
        with open(os.path.join(folder, name + '.olefile.json'), 'w', encoding='utf-8') as f:
            json.dump({'tree': tree, 'properties': props}, f, ensure_ascii=False, indent=0)
            f.write('\n')


if __name__ == '__main__':
    main()
