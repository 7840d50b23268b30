#pragma once
// Picking a selector entry the deliberate way, as the operator does: Alt+Down opens the list,
// the arrow keys move in the opened list, Enter takes the entry.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>

#include "SimWindowFixture.h"
#include "catalogue/DeviceListFile.h"
#include "support/CatalogueFinder.h"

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

// The window with two recent devices in its device selector.
class RecentDevicesWindowTest : public SimWindowTest {
 protected:
  void Configure(StartOptions&) override {
    const DeviceChoice recent[] = {ordevan::testing::ChoiceNamed("S3F94C8"),
                                   ordevan::testing::ChoiceNamed("S3F4A0K")};
    ASSERT_TRUE(WriteDeviceList(dir_.Path(), recent));
  }

  QComboBox* Selector(int id) { return Frame().Selector(id); }
};

}  // namespace ordevan::ui::testing
