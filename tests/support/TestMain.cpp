/*
 * Runs the gtest tests under one QApplication, built after gtest strips its flags.
 */
#include "Headless.h"

#include <gtest/gtest.h>
#include <QApplication>

int main(int argc, char** argv) {
    prepareHeadless();
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
