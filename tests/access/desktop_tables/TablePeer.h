// Another program on the same folder: a forked process with a table dataset
// of its own, driven line by line, so tests see what two users of one shared
// folder see (separate processes, separate file handles and locks).
#pragma once

#include <string>
#include <sys/types.h>

namespace tavix::test {

class TablePeer {
public:
    // Opens `table` of `folder` in the new process; Ask answers "ok ..." or
    // "error: <message>".
    TablePeer(const std::string& folder, const std::string& table);
    ~TablePeer();
    TablePeer(const TablePeer&) = delete;
    TablePeer& operator=(const TablePeer&) = delete;

    // Commands (rows counted from 1 in the dataset's order):
    //   append FIELD=value;FIELD=value   insert, set, post ("<null>" clears,
    //                                    "@YYYYMMDD" is a date)
    //   edit ROW FIELD=value             edit and set, left unposted
    //   set ROW FIELD=value              edit, set and post
    //   post | cancel | delete ROW | get ROW FIELD | count | refresh
    std::string Ask(const std::string& command);
    // Ends the process at once, as a crash or kill -9 would.
    void Kill();

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
};

} // namespace tavix::test
