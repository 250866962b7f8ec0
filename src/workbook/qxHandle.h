// Internal view of the workbook unit: the public object model plus the
// cell, format and string stores it is built on.
#pragma once

#include "tessel/Workbook.h"
#include "workbook/qxBook.h"
#include "workbook/qxPageSetup.h"
#include "workbook/qxWorksheet.h"
#include "records/qxBLOB.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxCellWriter.h"
#include "workbook/qxDBCell.h"
#include "workbook/qxFormatLists.h"
#include "workbook/qxStringTable.h"
#include "records/qxVBA.h"
#include "formula/qxCalc.h"
#include "formula/qxExternRefs.h"
#include "formula/qxFormula.h"
