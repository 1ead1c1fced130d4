#pragma once

// Runs Qt without a display unless one was asked for, with a private runtime
// folder so Qt does not complain; called before the application is made.
void prepareHeadless();
