// The owner of engine components: what a window holds of its sessions,
// databases and datasets, so that the owner rules (one auto-session per
// owner, session names handed to the owner's datasets and databases, a
// dataset's database found for its owner) have a list to look at. It owns
// none of them; each component joins at creation and leaves when it goes.
#pragma once

#include <algorithm>
#include <vector>

namespace tarn {

class TTarnSession;
class TTarnDatabase;
class TTarnDBDataSet;

class TTarnComponentOwner {
public:
    TTarnComponentOwner() = default;
    TTarnComponentOwner(const TTarnComponentOwner&) = delete;
    TTarnComponentOwner& operator=(const TTarnComponentOwner&) = delete;

    const std::vector<TTarnSession*>& Sessions() const { return sessions_; }
    const std::vector<TTarnDatabase*>& Databases() const { return databases_; }
    const std::vector<TTarnDBDataSet*>& DataSets() const { return dataSets_; }

    void Insert(TTarnSession* session) { sessions_.push_back(session); }
    // A database or dataset joining tells the owner's auto-session, which
    // hands it its session.
    void Insert(TTarnDatabase* database);
    void Insert(TTarnDBDataSet* dataSet);
    void Remove(TTarnSession* session) { Erase(sessions_, session); }
    void Remove(TTarnDatabase* database) { Erase(databases_, database); }
    void Remove(TTarnDBDataSet* dataSet) { Erase(dataSets_, dataSet); }

private:
    template <class T>
    static void Erase(std::vector<T*>& list, T* item)
    {
        list.erase(std::remove(list.begin(), list.end(), item), list.end());
    }

    std::vector<TTarnSession*> sessions_;
    std::vector<TTarnDatabase*> databases_;
    std::vector<TTarnDBDataSet*> dataSets_;
};

} // namespace tarn
