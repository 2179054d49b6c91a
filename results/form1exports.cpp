#include "shell/form1.h"

// Placeholder until the exports land.
void Form1::PushButton6_Click() {}
void Form1::PushButton2_Click() {}
void Form1::PushButton8_Click() {}
