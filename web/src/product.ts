export const productName = "PelliMoor";
