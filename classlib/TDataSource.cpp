/*
 * Relays dataset events to linked controls by two routes into forward(). Link::DataEvent drops
 * events while the source is disabled; the setters and the destructor call forward() directly, so
 * clients still hear ActiveChanged from a source that has just been disabled. The dataset and the
 * clients are held as plain pointers and are not owned.
 */
#include "TDataSource.h"

#include <algorithm>

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
    m_destroying = true;
    // m_destroying is set before the last notification so that clients can check Destroying()
    // while handling it.
    if (m_dataSet)
        m_dataSet->RemoveDataLink(&m_link);
    m_dataSet = nullptr;
    forward(TDataEvent::ActiveChanged, -1);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == m_dataSet)
        return;
    if (m_dataSet)
        m_dataSet->RemoveDataLink(&m_link);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->AddDataLink(&m_link);
    forward(TDataEvent::ActiveChanged, -1);
}

void TDataSource::SetEnabled(bool enabled) {
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    forward(TDataEvent::ActiveChanged, -1);
}

TDataSetState TDataSource::State() const {
    if (!m_dataSet || !m_enabled)
        return TDataSetState::dsInactive;
    return m_dataSet->State();
}

void TDataSource::AddDataLink(TDataLink* link) {
    if (std::find(m_clients.begin(), m_clients.end(), link) == m_clients.end())
        m_clients.push_back(link);
}

void TDataSource::RemoveDataLink(TDataLink* link) {
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), link), m_clients.end());
}

void TDataSource::Link::DataEvent(TDataSet*, TDataEvent event, int row) {
    if (m_source->m_enabled)
        m_source->forward(event, row);
}

void TDataSource::forward(TDataEvent event, int row) {
    // A client may unlink itself (or another) while it handles the event.
    const std::vector<TDataLink*> clients = m_clients;
    // The copy may hold clients unlinked during this loop, so each is looked up in the live list
    // first.
    for (TDataLink* client : clients)
        if (std::find(m_clients.begin(), m_clients.end(), client) != m_clients.end())
            client->DataEvent(m_dataSet, event, row);
}
