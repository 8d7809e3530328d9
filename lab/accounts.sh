# The lab's fixed names, shared by lab/lab, lab/init and lab/enter (sourced, not run).
# shellcheck shell=bash disable=SC2034

LAB_FTP_LABEL=lab-ftp
LAB_FTP_HOST=127.0.0.1
LAB_FTP_PORT=21
LAB_FTP_USER=labftp
LAB_FTP_PASS='lab pass'
LAB_FTP_DIR=backups

LAB_SFTP_LABEL=lab-sftp
LAB_SFTP_HOST=127.0.0.1
LAB_SFTP_PORT=22
LAB_SFTP_USER=labsftp
LAB_SFTP_PASS='lab sftp pass'
LAB_SFTP_DIR=backups

# An ordinary account with no rights of its own, as a student or a service on a lab server:
# tests play the other users of the server through it (setpriv --reuid/--regid --clear-groups).
LAB_USER=labuser

# Both servers show the backups under this path.
LAB_REMOTE_PATH=/backups

# Where the state folder and the servers' shared root appear inside the lab.
LAB_INSIDE_STATE=/run/lab/state
LAB_INSIDE_SHARE=/run/lab/share
