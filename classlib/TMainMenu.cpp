/*
 * Builds menus from items that own their Qt actions, while the menus and the bar merely show them.
 * Adding an item rebuilds the menu it goes into; changes at the root go through the main menu to
 * the form's bar, once populate has supplied one.
 */
#include "TMainMenu.h"

#include "Dispatch.h"
#include "TForm.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), m_action(std::make_unique<QAction>()) {
    // The action is also the connection's context, so the lambda cannot run after the action is
    // gone.
    QObject::connect(m_action.get(), &QAction::triggered, m_action.get(), [this] { Click(); });
}

TMenuItem::~TMenuItem() {
    for (TMenuItem* item : m_items)
        item->m_parent = nullptr;
    if (m_parent) {
        auto& siblings = m_parent->m_items;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    // Deleting the action or the menu takes it out of every menu that shows it.
    m_menu.reset();
    m_action.reset();
}

void TMenuItem::SetCaption(const QString& caption) {
    m_caption = caption;
    m_action->setText(caption);
    if (m_menu)
        m_menu->setTitle(caption);
}

void TMenuItem::Add(TMenuItem* item) {
    // An item that already has a parent stays where it is.
    if (item->m_parent)
        return;
    const bool hadMenu = m_menu != nullptr;
    item->m_parent = this;
    m_items.push_back(item);
    // The root item needs no popup, as its children go directly on the bar.
    if (!m_menu && !m_mainMenu)
        m_menu = std::make_unique<QMenu>(m_caption);
    rebuild();
    // The item now stands in its parent's menu as a submenu.
    if (!hadMenu && m_parent)
        m_parent->rebuild();
}

void TMenuItem::rebuild() {
    if (m_mainMenu) {
        m_mainMenu->rebuild();
        return;
    }
    if (!m_menu)
        return;
    // Clearing deletes no item's action, because the actions do not belong to this menu.
    m_menu->clear();
    for (TMenuItem* item : m_items)
        m_menu->addAction(item->Action());
}

QAction* TMenuItem::Action() const {
    return m_menu ? m_menu->menuAction() : m_action.get();
}

void TMenuItem::Click() {
    Dispatch([this] {
        if (OnClick)
            OnClick(this);
    });
}

TMainMenu::TMainMenu(TComponent* owner)
    : TComponent(owner), m_root(std::make_unique<TMenuItem>(nullptr)) {
    m_root->m_mainMenu = this;
}

TMainMenu::~TMainMenu() {
    if (m_form)
        m_form->menuDestroyed();
    if (m_bar)
        m_bar->clear();
}

void TMainMenu::populate(QMenuBar* bar) {
    m_bar = bar;
    rebuild();
}

void TMainMenu::rebuild() {
    if (!m_bar)
        return;
    m_bar->clear();
    for (TMenuItem* item : m_root->m_items)
        m_bar->addAction(item->Action());
}
