#pragma once

#include "TComponent.h"
#include "TDataSet.h"

#include <vector>

// Connects data-aware controls to a dataset: it follows the dataset through a
// data link and passes every event on to the controls linked to it.
class TDataSource : public TComponent {
public:
    explicit TDataSource(TComponent* owner);
    ~TDataSource() override;

    const char* ClassName() const override { return "TDataSource"; }

    TDataSet* DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet* dataSet);

    // Whether typing into a control puts the dataset into edit mode.
    bool AutoEdit() const { return m_autoEdit; }
    void SetAutoEdit(bool autoEdit) { m_autoEdit = autoEdit; }

    // A disabled source shows its controls a closed dataset.
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);

    // dsInactive without a dataset, while disabled or while the dataset is closed.
    TDataSetState State() const;

    // Linked controls hear every event of the dataset, and ActiveChanged when
    // the source changes dataset, is enabled or disabled, or goes away.
    void AddDataLink(TDataLink* link);
    void RemoveDataLink(TDataLink* link);
    // True while the source is being freed: its links must forget it.
    bool Destroying() const { return m_destroying; }

private:
    class Link : public TDataLink {
    public:
        explicit Link(TDataSource* source) : m_source(source) {}
        void DataEvent(TDataSet* dataSet, TDataEvent event, int row) override;

    private:
        TDataSource* m_source;
    };

    void forward(TDataEvent event, int row);

    TDataSet* m_dataSet = nullptr;
    bool m_autoEdit = true;
    bool m_enabled = true;
    bool m_destroying = false;
    Link m_link{this};
    std::vector<TDataLink*> m_clients;
};
