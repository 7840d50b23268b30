#pragma once
// Picking a selector entry the deliberate way, as the operator does: Alt+Down opens the list,
// the arrow keys move in the opened list, Enter takes the entry.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>

namespace ordevan::ui::testing {

inline void PickFromList(QComboBox* combo, int index) {
  ASSERT_NE(combo, nullptr);
  ASSERT_TRUE(index >= 0 && index < combo->count()) << index;
  combo->setFocus();
  QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
  QAbstractItemView* list = combo->view();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
  QTest::keyClick(list, Qt::Key_Home);
  for (int row = 0; row < index; ++row) QTest::keyClick(list, Qt::Key_Down);
  ASSERT_EQ(list->currentIndex().row(), index);
  QTest::keyClick(list, Qt::Key_Return);
  ASSERT_FALSE(list->window()->isVisible());
}

}  // namespace ordevan::ui::testing
