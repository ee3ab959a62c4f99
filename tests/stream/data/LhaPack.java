// Packs files into an LHA archive with the jlha library, each with the
// method named before it: LhaPack out.lzh -lh1- a.txt -lzs- b.txt ...
import java.io.FileOutputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import jp.gr.java_conf.dangan.util.lha.LhaHeader;
import jp.gr.java_conf.dangan.util.lha.LhaOutputStream;

public class LhaPack {
    public static void main(String[] args) throws Exception {
        try (LhaOutputStream out = new LhaOutputStream(new FileOutputStream(args[0]))) {
            for (int i = 1; i + 1 < args.length; i += 2) {
                Path file = Paths.get(args[i + 1]);
                byte[] data = Files.readAllBytes(file);
                LhaHeader header = new LhaHeader(file.getFileName().toString());
                header.setCompressMethod(args[i]);
                header.setOriginalSize(data.length);
                out.putNextEntry(header);
                out.write(data);
                out.closeEntry();
            }
        }
    }
}
