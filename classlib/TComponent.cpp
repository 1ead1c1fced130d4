/*
 * Keeps the ownership tree consistent from both ends: a component enters its owner's list on
 * construction, and destruction either empties the list from the back or takes the component out
 * of it.
 */
#include "TComponent.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner) : m_owner(owner) {
    if (m_owner)
        m_owner->insertComponent(this);
}

TComponent::~TComponent() {
    DestroyComponents();
    if (m_owner)
        m_owner->removeComponent(this);
}

void TComponent::DestroyComponents() {
    while (!m_components.empty()) {
        TComponent* last = m_components.back();
        m_components.pop_back();
        // With no owner set, the child's destructor skips removeComponent on this list.
        last->m_owner = nullptr;
        delete last;
    }
}

void TComponent::removeComponent(TComponent* c) {
    auto it = std::find(m_components.begin(), m_components.end(), c);
    if (it != m_components.end())
        m_components.erase(it);
}

TComponent* TComponent::FindComponent(const QString& name) const {
    for (TComponent* c : m_components)
        if (c->Name().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}
