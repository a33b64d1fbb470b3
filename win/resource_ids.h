/* The numbers of the window's resources and controls, for kelmir.rc and the code. The control
   numbers are those of app/dialog_template.hpp, which the Qt window draws from. */
#pragma once

#define IDD_KELMIR 102
#define IDI_KELMIR 128

#define IDC_PATH 1000
#define IDC_BROWSE 1001
#define IDC_LOG 1002
#define IDC_UPDATE 1003
#define IDC_PROGRESS 1004
#define IDC_TIME 1005
#define IDC_CONNECT 1006

/* The log's context menu. */
#define IDM_COPY 40001
#define IDM_COPY_ALL 40002
#define IDM_SAVE_LOG 40003
