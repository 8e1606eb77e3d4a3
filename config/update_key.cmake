# The public key that update bundles are checked against: base64 of the
# two-line minisign public-key file. This placeholder's secret key was thrown
# away, so no update is ever accepted until a release key is configured with
# -DPM_UPDATE_PUBKEY=... .
set(PM_DEFAULT_UPDATE_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNkIyNUEzMUVFMTQ4QUQwNApSV1FFclVqaEhxTWxhN2NGNUo4MnR0SlpxOFdFNFlVcUk2TG5xZFBPakUzTGM5bmx6cjQreHI3Mgo=")
