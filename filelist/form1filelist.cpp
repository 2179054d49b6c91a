#include "shell/form1.h"

// Placeholder until the input-list commands land.
void Form1::PushButton1_Click() {}
void Form1::PushButton3_Click() {}
void Form1::PushButton4_Click() {}
void Form1::PushButton11_Click() {}
void Form1::ListView1_DblClick() {}
void Form1::ListView1_KeyDown(int) {}
void Form1::ListView1_OLEDragDrop(const QStringList &) {}
void Form1::CheckByCodeNotPreviewTextbox() {}
void Form1::RecordSampleList() {}
