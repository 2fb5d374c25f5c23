// SPDX-License-Identifier: MIT
#include "TComponent.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner)
    : m_owner(owner)
{
    if (m_owner)
        m_owner->m_components.push_back(this);
}

TComponent::~TComponent()
{
    // Owned components go first, newest first; each one's destructor takes itself off
    // this list, so the loop always sees a current list.
    while (!m_components.empty())
        delete m_components.back();
    if (m_owner) {
        auto& siblings = m_owner->m_components;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}
