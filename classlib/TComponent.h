#pragma once

#include <QString>
#include <vector>

// The platform's ownership: a component frees the components it owns, the
// last created first, and leaves its owner's list when it is freed first.
class TComponent {
public:
    explicit TComponent(TComponent* owner = nullptr);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return m_owner; }
    const QString& Name() const { return m_name; }
    void SetName(const QString& name) { m_name = name; }
    int ComponentCount() const { return static_cast<int>(m_components.size()); }
    TComponent* Components(int index) const { return m_components.at(index); }
    TComponent* FindComponent(const QString& name) const;
    virtual const char* ClassName() const { return "TComponent"; }

protected:
    // Frees the owned components now (the last created first).
    void DestroyComponents();

private:
    void insertComponent(TComponent* c) { m_components.push_back(c); }
    void removeComponent(TComponent* c);

    TComponent* m_owner = nullptr;
    QString m_name;
    std::vector<TComponent*> m_components;
};
