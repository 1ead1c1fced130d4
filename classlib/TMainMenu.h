#pragma once

#include "TControl.h"

#include <QPointer>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class TForm;
class TMainMenu;

// One command or submenu of a menu, over a QAction (a QMenu's action once it
// has items). "&" marks the accelerator letter; no item has a shortcut key.
class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* owner);
    ~TMenuItem() override;

    const char* ClassName() const override { return "TMenuItem"; }

    const QString& Caption() const { return m_caption; }
    void SetCaption(const QString& caption);

    void Add(TMenuItem* item);
    int Count() const { return static_cast<int>(m_items.size()); }
    TMenuItem* Items(int index) const { return m_items.at(index); }
    TMenuItem* Parent() const { return m_parent; }

    // As choosing the command does.
    void Click();

    // The action that stands for the item in its parent's menu.
    QAction* Action() const;
    QMenu* Menu() const { return m_menu.get(); }

    TNotifyEvent OnClick;

private:
    friend class TMainMenu;
    void rebuild();

    QString m_caption;
    std::unique_ptr<QAction> m_action;
    std::unique_ptr<QMenu> m_menu;
    std::vector<TMenuItem*> m_items;
    TMenuItem* m_parent = nullptr;
    TMainMenu* m_mainMenu = nullptr;  // set on the root item of a main menu
};

// A form's menu bar: the items of its root are the bar's entries.
class TMainMenu : public TComponent {
public:
    explicit TMainMenu(TComponent* owner);
    ~TMainMenu() override;

    const char* ClassName() const override { return "TMainMenu"; }

    TMenuItem* Items() const { return m_root.get(); }

private:
    friend class TForm;
    friend class TMenuItem;
    void populate(QMenuBar* bar);
    void rebuild();

    std::unique_ptr<TMenuItem> m_root;
    QPointer<QMenuBar> m_bar;
    TForm* m_form = nullptr;
};
