// What a dataset that caches its updates offers to controls: whether caching
// is on, whether changes wait to be sent, and sending or dropping them. The
// navigator's refresh asks a dataset for it before reopening, so a refresh
// never loses changes that were not sent to the server.
#pragma once

namespace tavix::db {

class ICachedUpdates {
public:
    virtual ~ICachedUpdates() = default;

    virtual bool CachedUpdates() const = 0;
    virtual bool UpdatesPending() const = 0;
    // Both raise when the server refuses; the pending changes then remain.
    virtual void ApplyUpdates() = 0;
    virtual void CancelUpdates() = 0;
};

} // namespace tavix::db
